// Starting helper programs (browser opener, notifications) without a shell:
// argv[0] is searched in PATH and no text of the arguments is interpreted.
#pragma once

#include <string>
#include <vector>

// Starts the program and returns at once; a thread reaps it, so a program
// that stays in the foreground holds nothing up. 1 when it started.
int SpawnDetached(const std::vector<std::string>& argv);
// Starts the program and waits for its end: its exit status (0-255), or -1
// when it could not start or did not exit normally.
int SpawnAndWait(const std::vector<std::string>& argv);
