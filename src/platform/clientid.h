// The identity the client reports at login: a stable machine UUID, the
// machine's name and the operating system's version.
#pragma once

#include <string>

// /etc/machine-id (or D-Bus's copy) shaped as an upper-case 8-4-4-4-12 UUID;
// "" when neither file holds 32 hexadecimal digits.
std::string GetPlatformUUID();
// The host name; "" when it cannot be read.
std::string GetMachineName();
// The kernel release as "a.b.c" (missing parts are 0).
std::string GetOSVersion();

// The UUID form of a machine-id text (32 hexadecimal digits, then optional
// white space); "" for anything else.
std::string FormatMachineId(const std::string& text);
// "a.b.c" from the leading numbers of a release text such as "6.1.0-18-amd64".
std::string FormatOSRelease(const char* release);
