// The viewer's first saved controller: when no saved list exists, the user
// default "QVUserName" (viewer.conf) becomes its one entry.
#pragma once

#include <string>

class CControllerList;

// The list (as constructed) is read once more; when its file exists nothing
// changes, a damaged file included (the launcher keeps what it can read).
// Otherwise the list is emptied and, when the key file at `defaultsPath`
// names a "QVUserName", one entry of that name is added and the list saved.
// 1 when a list was written.
int InitControllerList(CControllerList* list, const std::string& defaultsPath);

// The same on the data folder's list and the user's viewer.conf.
int InitControllerList();
