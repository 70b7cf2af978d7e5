// The local device service (21127) through the main window over a real link
// to the scripted controller, which decodes the answers: firmware volumes
// from a stand-in mount table, radio files only on listed volumes, and a
// serial port on a socat pty pair linked into folders that stand for /dev
// and /sys/class/tty.
#include "platform/localdevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/child_process.h"
#include "common/pyref.h"
#include "linkedpeer.h"
#include "shell/localdevice.h"
#include "shell/tracemanager.h"
#include "shelltest.h"

namespace {

using shelltest::CRecordingBridge;

class CDeviceWnd : public CMainWnd {
 public:
  explicit CDeviceWnd(CShellBridge* bridge) : CMainWnd(bridge, 1) {}
  ~CDeviceWnd() override { Shutdown(); }
};

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeDir(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

class LocalDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    m_linked.Make();
    m_peer = m_linked.peer.get();
    m_wnd = std::make_unique<CDeviceWnd>(&m_bridge);
    m_folders.mountinfo = m_dir.File("mountinfo");
    m_folders.mountRoots = {m_dir.File("media"), m_dir.File("run-media")};
    m_folders.ttyClass = m_dir.File("tty");
    m_folders.devices = m_dir.File("dev");
    MakeDir(m_dir.File("media"));
    MakeDir(m_folders.ttyClass);
    MakeDir(m_folders.devices);
    m_wnd->SetLocalDeviceFolders(m_folders);
    ASSERT_TRUE(m_linked.Login());
    m_wnd->Open();
  }
  void TearDown() override { m_wnd.reset(); }
  // A volume folder below media with the given files.
  std::string Volume(const std::string& name, const std::vector<std::string>& files) {
    std::string path = m_dir.File("media/" + name);
    mkdir(path.c_str(), 0755);
    for (const std::string& f : files) WriteText(path + "/" + f, "x");
    return path;
  }
  // A mount table with one line per mount point (as the kernel escapes it).
  void MountTable(const std::vector<std::string>& points) {
    std::string table;
    int id = 30;
    for (const std::string& p : points) {
      std::string escaped;
      for (char c : p) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
      table += std::to_string(id++) + " 25 8:17 / " + escaped +
               " rw,nosuid,nodev shared:1 - vfat /dev/sdb1 rw\n";
    }
    WriteText(m_folders.mountinfo, table);
  }
  std::string Answer(const std::string& command, const std::string& prefix) {
    m_peer->Command(command);
    return m_peer->Expect(prefix);
  }

  testref::TempDir m_dir;
  LocalDeviceFolders m_folders;
  shelltest::CLinkedPeer m_linked;
  CPeer* m_peer = nullptr;
  CRecordingBridge m_bridge;
  std::unique_ptr<CDeviceWnd> m_wnd;
};

TEST_F(LocalDevice, VolumesWithFirmwareAreListedInMountOrder) {
  std::string spaced = Volume("My Disk", {"firmware.bin"});
  std::string boot = Volume("bootonly", {"boot.bin"});
  std::string none = Volume("none", {"readme.txt"});
  std::string dot = Volume(".hidden", {"firmware.bin"});
  std::string app = Volume("appdir", {});
  mkdir((app + "/app.bin").c_str(), 0755);  // a folder, not a file
  std::string runMedia = m_dir.File("run-media");
  MakeDir(runMedia);
  MakeDir(runMedia + "/user");
  std::string deep = runMedia + "/user/stick";
  MakeDir(deep);
  WriteText(deep + "/app.bin", "x");
  std::string outside = m_dir.File("mnt");
  MakeDir(outside);
  WriteText(outside + "/firmware.bin", "x");
  MountTable({"/", boot, none, dot, outside, spaced, app, deep});

  EXPECT_EQ(Answer("devlist", "VOLUMES "),
            "VOLUMES 3 " + HexOf(boot + "/") + " " + HexOf(spaced + "/") + " " + HexOf(deep + "/"));
  // A second word that is not 0: no answer (the port list right after it
  // is the next answer).
  auto volumeLines = [&] {
    int n = 0;
    for (const std::string& line : m_peer->Skipped()) n += line.rfind("VOLUMES", 0) == 0;
    return n;
  };
  int before = volumeLines();
  m_peer->Command("devlist 1");
  EXPECT_EQ(Answer("serlist 7", "PORTS "), "PORTS 7 0");
  EXPECT_EQ(volumeLines(), before);
}

TEST_F(LocalDevice, AnUnreadableMountTableListsNone) {
  EXPECT_EQ(Answer("devlist", "VOLUMES "), "VOLUMES 0");
}

TEST_F(LocalDevice, RadioFilesOnlyOnListedVolumes) {
  std::string both = Volume("both", {"firmware.bin"}) + "/";
  WriteText(both + "radio.cfg", "main");
  WriteText(both + "radio_c.cfg", "copy");
  std::string copyOnly = Volume("copyonly", {"boot.bin"}) + "/";
  WriteText(copyOnly + "radio_c.cfg", "second");
  std::string linked = Volume("linked", {"boot.bin"}) + "/";
  WriteText(m_dir.File("secret"), "private");
  ASSERT_EQ(symlink(m_dir.File("secret").c_str(), (linked + "radio.cfg").c_str()), 0);
  std::string unlisted = Volume("unlisted", {"boot.bin"}) + "/";  // not mounted
  WriteText(unlisted + "radio.cfg", "hidden");
  MountTable({both, copyOnly, linked});

  // Before any volume list nothing is offered.
  EXPECT_EQ(Answer("radioread 1 " + HexOf(both), "RADIO "), "RADIO 1 0 -");
  Answer("devlist", "VOLUMES 3");
  struct Case {
    std::string folder, answer;
  } reads[] = {
      {both, "RADIO 2 4 " + HexOf("main")},
      {copyOnly, "RADIO 2 6 " + HexOf("second")},
      {linked, "RADIO 2 0 -"},
      {unlisted, "RADIO 2 0 -"},
      {both + "../unlisted/", "RADIO 2 0 -"},
      {m_dir.Path() + "/", "RADIO 2 0 -"},
  };
  for (const Case& c : reads)
    EXPECT_EQ(Answer("radioread 2 " + HexOf(c.folder), "RADIO "), c.answer) << c.folder;

  // Writes: replaced on a listed volume; the link is replaced, not followed;
  // nothing outside the list; a request cut short leaves the old file.
  EXPECT_EQ(Answer("radiowrite 3 " + HexOf(both) + " " + HexOf("new!"), "RADIOWRITE "),
            "RADIOWRITE 3 1");
  EXPECT_EQ(ReadText(both + "radio.cfg"), "new!");
  EXPECT_EQ(Answer("radiowrite 4 " + HexOf(linked) + " " + HexOf("over"), "RADIOWRITE "),
            "RADIOWRITE 4 1");
  EXPECT_EQ(ReadText(m_dir.File("secret")), "private");
  EXPECT_EQ(ReadText(linked + "radio.cfg"), "over");
  EXPECT_EQ(Answer("radiowrite 5 " + HexOf(unlisted) + " " + HexOf("evil"), "RADIOWRITE "),
            "RADIOWRITE 5 0");
  EXPECT_EQ(ReadText(unlisted + "radio.cfg"), "hidden");
  EXPECT_EQ(Answer("radiowrite 6 " + HexOf(both) + " " + HexOf("cut") + " 100", "RADIOWRITE "),
            "RADIOWRITE 6 0");
  EXPECT_EQ(ReadText(both + "radio.cfg"), "new!");
  // An unmounted volume is no longer offered.
  MountTable({copyOnly});
  EXPECT_EQ(Answer("radioread 7 " + HexOf(both), "RADIO "), "RADIO 7 0 -");
}

TEST_F(LocalDevice, RadioFilesUpToTheAnswerLimit) {
  std::string vol = Volume("big", {"firmware.bin"}) + "/";
  MountTable({vol});
  Answer("devlist", "VOLUMES 1");
  WriteText(vol + "radio.cfg", std::string(kMaxRadioConfig, 'r'));
  EXPECT_EQ(Answer("radioread 1 " + HexOf(vol), "RADIO ").substr(0, 16), "RADIO 1 999976 s");
  WriteText(vol + "radio.cfg", std::string(kMaxRadioConfig + 1, 'r'));
  EXPECT_EQ(Answer("radioread 2 " + HexOf(vol), "RADIO "), "RADIO 2 0 -");
}

// A socat pty pair: one end linked as dev/<name>, the other kept by the test.
class CPtyPair {
 public:
  bool Start(const std::string& ours, const std::string& theirs) {
    m_theirs = theirs;
    if (!m_socat.Start({"/bin/sh", "-c",
                        "exec socat -d -d pty,raw,echo=0,link=" + ours +
                            " pty,raw,echo=0,link=" + theirs + " 2>&1"}))
      return false;
    for (;;) {
      std::string line = m_socat.ReadLine(10000);
      if (line.empty()) return false;
      if (line.find("starting data transfer loop") != std::string::npos) return true;
    }
  }
  void Kill() { m_socat.Stop(0); }
  const std::string& Theirs() const { return m_theirs; }

 private:
  CChildProcess m_socat;
  std::string m_theirs;
};

class LocalSerial : public LocalDevice {
 protected:
  void SetUp() override {
    LocalDevice::SetUp();
    // ttyUSB0: the pty; ttyS9: a regular file; tty0: no device link.
    for (const char* name : {"ttyUSB0", "ttyS9", "tty0"}) MakeDir(m_folders.ttyClass + "/" + name);
    ASSERT_EQ(symlink("../../devices/x", (m_folders.ttyClass + "/ttyUSB0/device").c_str()), 0);
    ASSERT_EQ(symlink("../../devices/y", (m_folders.ttyClass + "/ttyS9/device").c_str()), 0);
    WriteText(m_folders.devices + "/ttyS9", "not a terminal");
    m_port = m_folders.devices + "/ttyUSB0";
    ASSERT_TRUE(m_pty.Start(m_port, m_dir.File("peer")));
    m_peerFd = open(m_pty.Theirs().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(m_peerFd, 0);
  }
  void TearDown() override {
    if (m_peerFd >= 0) close(m_peerFd);
    m_pty.Kill();  // socat does not end with its input
    LocalDevice::TearDown();
  }
  // Bytes the controller got as SERIALDATA lines until n arrived.
  std::string ControllerGot(size_t n) {
    std::string hex;
    while (hex.size() < 2 * n) {
      std::string line = m_peer->Expect("SERIALDATA ");
      if (line.empty()) break;
      std::istringstream in(line);
      std::string word, reply, data;
      in >> word >> reply >> data;
      EXPECT_EQ(reply, "5");
      hex += data;
    }
    return hex;
  }
  std::string PeerRead(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{m_peerFd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      char buf[256];
      ssize_t r = read(m_peerFd, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, (size_t)r);
    }
    return got;
  }

  CPtyPair m_pty;
  std::string m_port;
  int m_peerFd = -1;
};

TEST_F(LocalSerial, PortsWithADeviceLinkAreListed) {
  EXPECT_EQ(Answer("serlist 9", "PORTS "), "PORTS 9 2 1:" + HexOf("ttyS9") + ":" +
                                               HexOf(m_folders.devices + "/ttyS9") +
                                               " 2:" + HexOf("ttyUSB0") + ":" + HexOf(m_port));
}

TEST_F(LocalSerial, OpensRawAt9600AndRelaysBothWays) {
  EXPECT_EQ(Answer("seropen 5 " + HexOf(m_port) + " 9600", "DEVICE "), "DEVICE 5 4 1");
  // The line settings, read back on the same device.
  int fd = open(m_port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), (speed_t)B9600);
  EXPECT_EQ(cfgetispeed(&t), (speed_t)B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), (tcflag_t)(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);

  ASSERT_EQ(write(m_peerFd, "hello\x00\xff", 7), 7);
  EXPECT_EQ(ControllerGot(7), HexOf(std::string("hello\x00\xff", 7)));
  EXPECT_EQ(Answer("serwrite 6 " + HexOf("to the port"), "DEVICE "), "DEVICE 6 6 1");
  EXPECT_EQ(PeerRead(11), "to the port");
  EXPECT_EQ(Answer("serclose 8", "DEVICE "), "DEVICE 8 5 1");
  EXPECT_EQ(Answer("serclose 9", "DEVICE "), "DEVICE 9 5 0");
  EXPECT_EQ(Answer("serwrite 10 " + HexOf("x"), "DEVICE "), "DEVICE 10 6 0");
}

TEST_F(LocalSerial, OnlyListedTerminalsAtListedRatesOpen) {
  std::string passwd = "/etc/passwd";
  struct Case {
    std::string path;
    uint32_t baud;
  } refused[] = {
      {m_port, 12345},                                // speed 0 would hang up
      {passwd, 9600},                                 // not listed
      {m_folders.devices + "/ttyS9", 9600},           // listed, not a terminal
      {m_folders.devices + "/../dev/ttyUSB0", 9600},  // not the listed path
      {m_folders.devices + "/tty0", 9600},            // no device link
  };
  uint32_t reply = 20;
  for (const Case& c : refused) {
    EXPECT_EQ(Answer("seropen " + std::to_string(reply) + " " + HexOf(c.path) + " " +
                         std::to_string(c.baud),
                     "DEVICE "),
              "DEVICE " + std::to_string(reply) + " 4 0")
        << c.path << " " << c.baud;
    ++reply;
  }
  EXPECT_EQ(m_wnd->GetLocalDevices()->GetSerialPort(), nullptr);
  EXPECT_EQ(Answer("serwrite 30 " + HexOf("x"), "DEVICE "), "DEVICE 30 6 0");
}

TEST_F(LocalSerial, TheReaderEndsWhenTheLineHangsUp) {
  EXPECT_EQ(Answer("seropen 5 " + HexOf(m_port) + " 115200", "DEVICE "), "DEVICE 5 4 1");
  CSerialPort* port = m_wnd->GetLocalDevices()->GetSerialPort();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->IsReaderRunning());
  close(m_peerFd);
  m_peerFd = -1;
  m_pty.Kill();
  ASSERT_TRUE(port->WaitReaderEnd(5000));
  // A reader that spun on the hang-up would have burnt its time slice.
  EXPECT_LT(port->GetReaderCpuMicros(), 50000);
  // Done with the port: the service's lock orders this before the close
  // below deletes it.
  port = m_wnd->GetLocalDevices()->GetSerialPort();
  EXPECT_EQ(Answer("serwrite 6 " + HexOf("x"), "DEVICE "), "DEVICE 6 6 0");
  EXPECT_EQ(Answer("serclose 7", "DEVICE "), "DEVICE 7 5 1");
}

TEST_F(LocalSerial, TheSessionsEndClosesThePort) {
  EXPECT_EQ(Answer("seropen 5 " + HexOf(m_port) + " 9600", "DEVICE "), "DEVICE 5 4 1");
  // A second open replaces the first port.
  EXPECT_EQ(Answer("seropen 6 " + HexOf(m_port) + " 19200", "DEVICE "), "DEVICE 6 4 1");
  // A trace window too (20185 {window 0, open, id 4, "T"}).
  m_peer->Command("send 0 20185 00000000000000000400000001000000" + HexOf("T") + "000000");
  EXPECT_EQ(Answer("serlist 1", "PORTS ").substr(0, 10), "PORTS 1 2 ");
  EXPECT_EQ(GetTraceManager()->GetCount(), 1);
  m_peer->Command("shutdown");
  // The session thread ends with the link, deletes the port, closes the
  // trace windows and then (a command-line login) ends the program.
  ASSERT_TRUE(m_bridge.exited.Wait(10000));
  EXPECT_EQ(m_wnd->GetLocalDevices()->GetSerialPort(), nullptr);
  EXPECT_EQ(GetTraceManager()->GetCount(), 0);
}

}  // namespace
