// The machine's devices that the controller may use through the configurator:
// removable volumes that carry firmware, the radio configuration files on
// such a volume, and serial ports. The folders read (the mount table, the
// mount roots, the tty class folder and the device folder) are arguments so
// that tests can stand in for the system's.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include <string>
#include <vector>

struct LocalDeviceFolders {
  std::string mountinfo = "/proc/self/mountinfo";
  // Volumes are mount points below one of these.
  std::vector<std::string> mountRoots = {"/media", "/run/media"};
  std::string ttyClass = "/sys/class/tty";
  std::string devices = "/dev";
};

// The mount-table field with its octal escapes (\040 for a space) decoded.
std::string DecodeMountField(const std::string& field);

// The mount points below a root that hold a regular firmware.bin, app.bin or
// boot.bin, as "<mount point>/", in mount-table order; a mount point whose
// last name begins with "." is skipped. An unreadable table gives none.
std::vector<std::string> ListFirmwareVolumes(const LocalDeviceFolders& folders);

// The most radio-configuration bytes an answer can carry: a frame is at
// most 1,000,000 bytes, of which the header takes 8 and the answer's four
// words 16.
constexpr size_t kMaxRadioConfig = 1000000 - 8 - 16;

// folder (ending with "/") + radio.cfg, else radio_c.cfg, whole; symbolic
// links are not followed and only regular files of at most kMaxRadioConfig
// bytes are read. False when neither could be read.
bool ReadRadioConfig(const std::string& folder, std::string* out);
// Replaces folder + radio.cfg: written beside and renamed over it, so a cut
// write leaves the old file. A symbolic link in its place is not followed.
bool WriteRadioConfig(const std::string& folder, const uint8_t* data, size_t n);

struct SerialPortInfo {
  std::string name;  // "ttyUSB0"
  std::string path;  // "/dev/ttyUSB0"
};

// The tty class entries that have a device link (real ports, not virtual
// consoles), sorted by name, with their paths in the device folder.
std::vector<SerialPortInfo> EnumerateSerialPorts(const LocalDeviceFolders& folders);

// The line settings for a port: local line, receiver on, raw, no input
// processing, no parity or flow control; 5-8 data bits (others 8), 2 or 1
// stop bits. The rate must be one of the listed ones; false (settings left
// with the other changes) for any other.
bool ConfigureSerialTermios(termios* t, uint32_t baud, int dataBits, int stopBits);

// Opens a terminal device read-write, non-blocking, without making it the
// controlling terminal, and applies 8N1 at baud. -1 (nothing left open) when
// it does not open, is not a terminal, the rate is not listed or the
// settings cannot be applied.
int OpenSerialDevice(const std::string& path, uint32_t baud);

// What a wait for input on a serial descriptor saw.
enum SerialWait { SERIAL_TIMEOUT = 0, SERIAL_READABLE, SERIAL_WOKEN, SERIAL_ENDED };
// Waits up to ms for fd to be readable or wakeFd to be signalled; SERIAL_ENDED
// on a hang-up or an error of fd.
SerialWait WaitSerialInput(int fd, int wakeFd, int ms);
