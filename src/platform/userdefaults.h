// The viewer's user defaults: a key file ($XDG_CONFIG_HOME/ovra/viewer.conf,
// "key = value" lines as the settings file) that the client only reads.
#pragma once

#include <stdio.h>

#include <string>

// "<config folder>/viewer.conf"; "" without a home folder.
std::string UserDefaultsPath();

// The value of `key` in the key file at `path` (the last line naming it
// wins). False when the file or the key is missing, or the value is empty.
bool ReadUserDefault(const std::string& path, const std::string& key, std::string* value,
                     FILE* report = nullptr);
