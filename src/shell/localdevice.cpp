#include "shell/localdevice.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "comm/qvmsg.h"

namespace {

constexpr uint16_t kMsgDeviceAnswer = 20259;
constexpr uint16_t kMsgReport = 20185;
constexpr uint32_t kSubPorts = 32, kSubData = 33, kSubResult = 34;
constexpr int kReaderWaitMs = 1000;
constexpr size_t kReadChunk = 4096;

int64_t ThreadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

// --- CSerialPort ----------------------------------------------------------------

CSerialPort::CSerialPort(DeviceSender send) : m_send(std::move(send)) {}

CSerialPort::~CSerialPort() {
  m_running.store(0);
  if (m_wake >= 0) {
    uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) perror("serial wake");
  }
  // The reader uses the device until it returns: joined, then closed.
  if (m_reader.joinable()) m_reader.join();
  if (m_device >= 0) close(m_device);
  if (m_wake >= 0) close(m_wake);
}

bool CSerialPort::Open(const std::string& path, uint32_t baud, uint32_t replyId) {
  if (m_device >= 0) return false;
  int fd = OpenSerialDevice(path, baud);
  if (fd < 0) return false;
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) {
    close(fd);
    return false;
  }
  m_device = fd;
  m_replyId = replyId;
  m_running.store(1);
  m_readerRunning.store(true);
  m_reader = std::thread(&CSerialPort::RunReader, this);
  return true;
}

bool CSerialPort::Write(const uint8_t* bytes, uint32_t n) {
  if (m_device < 0) return false;
  uint32_t done = 0;
  while (done < n) {
    ssize_t w = write(m_device, bytes + done, n - done);
    if (w > 0) {
      done += (uint32_t)w;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      // The line is busy: wait for room rather than drop the rest.
      pollfd p{m_device, POLLOUT, 0};
      if (poll(&p, 1, kReaderWaitMs) > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
    }
    return false;
  }
  return true;
}

void CSerialPort::RunReader() {
  pthread_setname_np(pthread_self(), "SerialThread");
  std::vector<uint8_t> buf(kReadChunk);
  while (m_running.load()) {
    SerialWait w = WaitSerialInput(m_device, m_wake, kReaderWaitMs);
    if (w == SERIAL_TIMEOUT) continue;
    if (w != SERIAL_READABLE) break;
    ssize_t n = read(m_device, buf.data(), buf.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file or an error (EIO after a hang-up): nothing more comes.
    if (n <= 0) break;
    CQVMSG msg(0, kMsgReport, (uint32_t)n + 16, 0);
    msg.WriteInt(m_replyId);
    msg.WriteInt(kSubData);
    msg.WriteInt((uint32_t)n);
    msg.WriteData(buf.data(), (uint32_t)n);
    m_send(&msg);
  }
  m_readerCpu.store(ThreadCpuMicros());
  std::lock_guard<std::mutex> hold(m_endLock);
  m_readerRunning.store(false);
  m_ended.notify_all();
}

bool CSerialPort::WaitReaderEnd(int ms) {
  std::unique_lock<std::mutex> hold(m_endLock);
  return m_ended.wait_for(hold, std::chrono::milliseconds(ms),
                          [this] { return !m_readerRunning.load(); });
}

// --- The request ----------------------------------------------------------------

bool ReadLocalDeviceRequest(CQVMSG* msg, LocalDeviceRequest* r) {
  if (!msg->ReadDWord(&r->command)) return false;
  bool serial = r->command >= 3 && r->command <= 6;
  if (!serial) {
    if (!msg->ReadDWord(&r->zero) || r->zero != 0) return false;
    if (r->command > 2) return false;
  }
  auto readReply = [&]() { return (r->hasReplyId = msg->ReadDWord(&r->replyId) != 0); };
  auto readData = [&]() {
    uint32_t n = 0;
    if (!msg->ReadDWord(&n) || n > msg->GetLength() - msg->GetPosition()) return false;
    r->data.resize(n);
    return n == 0 || msg->ReadData(r->data.data(), n) != 0;
  };
  auto readText = [&]() {
    CQVString text;
    if (!msg->ReadString(text)) return false;
    // Wide text becomes UTF-8; 8-bit text is taken as the bytes it is.
    if (text.Type() != CQVString::TYPE_CHAR) text.ASCIIToUTF8();
    r->text = (const char*)(char*)text;
    return true;
  };
  switch (r->command) {
    case 0:
      return true;
    case 1:
      return readReply() && readText();
    case 2:
      return readReply() && readText() && readData();
    case 3:
    case 5:
      return readReply();
    case 4:
      return readReply() && readText() && msg->ReadDWord(&r->baud);
    case 6:
      return readReply() && readData();
  }
  return false;
}

// --- CLocalDeviceService ----------------------------------------------------------

CLocalDeviceService::CLocalDeviceService(DeviceSender send, LocalDeviceFolders folders)
    : m_send(std::move(send)), m_folders(std::move(folders)) {}

CLocalDeviceService::~CLocalDeviceService() {
  EndSession();
}

void CLocalDeviceService::EndSession() {
  std::unique_ptr<CSerialPort> port;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    port = std::move(m_port);
  }
}

void CLocalDeviceService::OnRequest(CQVMSG* msg) {
  LocalDeviceRequest r;
  if (!msg) return;
  if (!ReadLocalDeviceRequest(msg, &r)) {
    if (!r.hasReplyId) return;
    // Fields cut short after the reply id: the request fails (nothing read
    // or written) and the controller is told so.
    printf("Local device request %u cut short\n", r.command);
    if (r.command == 1) {
      r.text.clear();
      ReadRadio(r);
    } else if (r.command == 2) {
      SendRadioWritten(r.replyId, false);
    } else if (r.command >= 4) {
      SendReply(r.replyId, r.command, 0);
    }
    return;
  }
  switch (r.command) {
    case 0:
      ListVolumes();
      return;
    case 1:
      ReadRadio(r);
      return;
    case 2:
      WriteRadio(r);
      return;
    case 3:
      ListPorts(r.replyId);
      return;
    case 4:
      OpenPort(r);
      return;
    case 5:
      ClosePort(r.replyId);
      return;
    case 6:
      WritePort(r);
      return;
  }
}

void CLocalDeviceService::ListVolumes() {
  std::vector<std::string> volumes = ListFirmwareVolumes(m_folders);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_volumes = volumes;
  }
  CQVMSG answer(0, kMsgDeviceAnswer, 0, 0);
  answer.WriteInt(0);
  answer.WriteInt(0);
  answer.WriteInt((uint32_t)volumes.size());
  for (const std::string& v : volumes) answer.WriteString(CQVString(v.c_str()));
  m_send(&answer);
}

bool CLocalDeviceService::IsOfferedVolume(const std::string& folder) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (std::find(m_volumes.begin(), m_volumes.end(), folder) == m_volumes.end()) return false;
  }
  // Still mounted and still holding firmware.
  std::vector<std::string> now = ListFirmwareVolumes(m_folders);
  return std::find(now.begin(), now.end(), folder) != now.end();
}

void CLocalDeviceService::ReadRadio(const LocalDeviceRequest& r) {
  std::string data;
  if (!IsOfferedVolume(r.text) || !ReadRadioConfig(r.text, &data)) data.clear();
  CQVMSG answer(0, kMsgDeviceAnswer, (uint32_t)data.size() + 20, 0);
  answer.WriteInt(1);
  answer.WriteInt(0);
  answer.WriteInt(r.replyId);
  answer.WriteInt((uint32_t)data.size());
  answer.WriteData(data.data(), (uint32_t)data.size());
  m_send(&answer);
}

void CLocalDeviceService::WriteRadio(const LocalDeviceRequest& r) {
  SendRadioWritten(
      r.replyId, IsOfferedVolume(r.text) && WriteRadioConfig(r.text, r.data.data(), r.data.size()));
}

void CLocalDeviceService::SendRadioWritten(uint32_t replyId, bool ok) {
  CQVMSG answer(0, kMsgDeviceAnswer, 16, 0);
  answer.WriteInt(2);
  answer.WriteInt(0);
  answer.WriteInt(replyId);
  answer.WriteInt(ok ? 1 : 0);
  m_send(&answer);
}

void CLocalDeviceService::ListPorts(uint32_t replyId) {
  std::vector<SerialPortInfo> ports = EnumerateSerialPorts(m_folders);
  CQVMSG answer(0, kMsgReport, 0, 0);
  answer.WriteInt(replyId);
  answer.WriteInt(kSubPorts);
  answer.WriteInt((uint32_t)ports.size());
  uint32_t index = 1;
  for (const SerialPortInfo& p : ports) {
    printf("Name = %s Path = %s\n", p.name.c_str(), p.path.c_str());
    answer.WriteInt(index++);
    answer.WriteString(CQVString(p.name.c_str()));
    answer.WriteString(CQVString(p.path.c_str()));
  }
  m_send(&answer);
}

void CLocalDeviceService::OpenPort(const LocalDeviceRequest& r) {
  std::unique_ptr<CSerialPort> old;
  bool ok = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    old = std::move(m_port);
  }
  old.reset();
  // Only a port this machine lists, by the very path it was listed under.
  std::vector<SerialPortInfo> ports = EnumerateSerialPorts(m_folders);
  bool listed = std::any_of(ports.begin(), ports.end(),
                            [&](const SerialPortInfo& p) { return p.path == r.text; });
  if (listed) {
    auto port = std::make_unique<CSerialPort>(m_send);
    if (port->Open(r.text, r.baud, r.replyId)) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_port = std::move(port);
      ok = true;
    }
  } else {
    printf("Error: %s is not a listed serial port\n", r.text.c_str());
  }
  SendReply(r.replyId, 4, ok ? 1 : 0);
}

void CLocalDeviceService::ClosePort(uint32_t replyId) {
  std::unique_ptr<CSerialPort> port;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    port = std::move(m_port);
  }
  bool had = port != nullptr;
  port.reset();
  SendReply(replyId, 5, had ? 1 : 0);
}

void CLocalDeviceService::WritePort(const LocalDeviceRequest& r) {
  bool ok;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    ok = m_port && m_port->Write(r.data.data(), (uint32_t)r.data.size());
  }
  SendReply(r.replyId, 6, ok ? 1 : 0);
}

void CLocalDeviceService::SendReply(uint32_t replyId, uint32_t command, uint32_t result) {
  CQVMSG answer(0, kMsgReport, 16, 0);
  answer.WriteInt(replyId);
  answer.WriteInt(kSubResult);
  answer.WriteInt(command);
  answer.WriteInt(result);
  m_send(&answer);
}
