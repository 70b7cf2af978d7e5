#include "platform/localdevice.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/atomicfile.h"

std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char* d = field.c_str() + i + 1;
      if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
        out += (char)((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsBelow(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  std::string base = root.back() == '/' ? root : root + "/";
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0;
}

}  // namespace

std::vector<std::string> ListFirmwareVolumes(const LocalDeviceFolders& folders) {
  std::vector<std::string> out;
  std::ifstream in(folders.mountinfo);
  std::string line;
  while (std::getline(in, line)) {
    // id, parent, major:minor, root, mount point, ...
    std::istringstream fields(line);
    std::string skip, mountPoint;
    if (!(fields >> skip >> skip >> skip >> skip >> mountPoint)) continue;
    mountPoint = DecodeMountField(mountPoint);
    bool below = false;
    for (const std::string& root : folders.mountRoots) below = below || IsBelow(mountPoint, root);
    if (!below) continue;
    while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
    std::string name = mountPoint.substr(mountPoint.rfind('/') + 1);
    if (name.empty() || name[0] == '.') continue;
    std::string base = mountPoint + "/";
    if (std::find(out.begin(), out.end(), base) != out.end()) continue;
    if (IsRegularFile(base + "firmware.bin") || IsRegularFile(base + "app.bin") ||
        IsRegularFile(base + "boot.bin"))
      out.push_back(base);
  }
  return out;
}

namespace {

// One radio file whole: a regular file, not reached through a link, and not
// longer than an answer can carry.
bool ReadWhole(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size <= kMaxRadioConfig;
  std::string data;
  while (ok) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buf, (size_t)n);
    // The file grew while it was read.
    if (data.size() > kMaxRadioConfig) ok = false;
  }
  close(fd);
  if (ok) *out = std::move(data);
  return ok;
}

}  // namespace

bool ReadRadioConfig(const std::string& folder, std::string* out) {
  if (ReadWhole(folder + "radio.cfg", out)) return true;
  if (ReadWhole(folder + "radio_c.cfg", out)) {
    printf("Error = %d\n", errno);
    return true;
  }
  return false;
}

bool WriteRadioConfig(const std::string& folder, const uint8_t* data, size_t n) {
  std::string path = folder + "radio.cfg";
  // The temporary file beside it is renamed over the name, which replaces a
  // link instead of writing where it points.
  return WriteFileAtomic(path, data, n, 0644) == 1;
}

std::vector<SerialPortInfo> EnumerateSerialPorts(const LocalDeviceFolders& folders) {
  std::vector<SerialPortInfo> out;
  DIR* dir = opendir(folders.ttyClass.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    std::string link = folders.ttyClass + "/" + name + "/device";
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    out.push_back({name, folders.devices + "/" + name});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
  return out;
}

namespace {

struct Rate {
  uint32_t baud;
  speed_t speed;
};
constexpr Rate kRates[] = {
    {50, B50},         {75, B75},         {110, B110},     {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400},
};

}  // namespace

bool ConfigureSerialTermios(termios* t, uint32_t baud, int dataBits, int stopBits) {
  t->c_cflag |= CLOCAL | CREAD;
  cfmakeraw(t);
  t->c_iflag = 0;
  t->c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  switch (dataBits) {
    case 5:
      t->c_cflag |= CS5;
      break;
    case 6:
      t->c_cflag |= CS6;
      break;
    case 7:
      t->c_cflag |= CS7;
      break;
    default:
      t->c_cflag |= CS8;
  }
  if (stopBits == 2) t->c_cflag |= CSTOPB;
  // Speed 0 would hang the line up: an unlisted rate is refused instead.
  for (const Rate& r : kRates)
    if (r.baud == baud) {
      cfsetispeed(t, r.speed);
      cfsetospeed(t, r.speed);
      return true;
    }
  return false;
}

int OpenSerialDevice(const std::string& path, uint32_t baud) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    printf("Error: Cannot open %s - %d\n", path.c_str(), errno);
    return -1;
  }
  termios t;
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    printf("Error: %s is not a terminal\n", path.c_str());
    close(fd);
    return -1;
  }
  if (!ConfigureSerialTermios(&t, baud, 8, 1)) {
    printf("Error: unsupported rate %u\n", baud);
    close(fd);
    return -1;
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    printf("ERROR in tcsetattrb()\n");
    close(fd);
    return -1;
  }
  return fd;
}

SerialWait WaitSerialInput(int fd, int wakeFd, int ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int n = poll(p, wakeFd >= 0 ? 2 : 1, ms);
  if (n < 0) return errno == EINTR ? SERIAL_TIMEOUT : SERIAL_ENDED;
  if (n == 0) return SERIAL_TIMEOUT;
  if (wakeFd >= 0 && (p[1].revents & POLLIN)) return SERIAL_WOKEN;
  if (p[0].revents & POLLIN) return SERIAL_READABLE;
  // A hang-up or an error without data: nothing more will come.
  return SERIAL_ENDED;
}
