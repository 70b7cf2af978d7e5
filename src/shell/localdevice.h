// The local device service: message 21127 from the controller lists
// removable volumes with firmware, reads and writes radio configuration files
// on them, and relays one serial port (list, open, write, close, and every
// byte received). Answers are 20259 (commands 0-2) and 20185 (sub-codes 32,
// 33, 34), sent through the sender given at construction.
//
// The controller names files and devices, so only what this machine offered
// is used: radio files only in a volume that command 0 listed and that still
// is one, and serial ports only by a path that the port list gave and that
// is a terminal.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/localdevice.h"

class CQVMSG;

using DeviceSender = std::function<void(CQVMSG*)>;

// One open serial port and its reader thread, which sends every read as
// 20185 {reply id, 33, length, bytes}. The reader ends on an error or a
// hang-up of the device; the destructor wakes and joins it before it closes
// the device.
class CSerialPort {
 public:
  explicit CSerialPort(DeviceSender send);
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens and configures the device (8N1, raw) and starts the reader.
  bool Open(const std::string& path, uint32_t baud, uint32_t replyId);
  // True when all n bytes were written; false without a device.
  bool Write(const uint8_t* bytes, uint32_t n);
  uint32_t GetReplyId() const { return m_replyId; }
  bool IsReaderRunning() const { return m_readerRunning.load(); }
  // Waits up to ms for the reader to end; true when it has.
  bool WaitReaderEnd(int ms);
  // The reader's CPU time in microseconds when it ended (-1 before).
  int64_t GetReaderCpuMicros() const { return m_readerCpu.load(); }

 private:
  void RunReader();

  DeviceSender m_send;
  int m_device = -1;  // -1: none
  int m_wake = -1;    // eventfd that stops the reader's wait
  std::thread m_reader;
  std::atomic<uint32_t> m_running{0};
  std::atomic<bool> m_readerRunning{false};
  std::mutex m_endLock;
  std::condition_variable m_ended;
  std::atomic<int64_t> m_readerCpu{-1};
  uint32_t m_replyId = 0xFFFFFFFF;
};

// What a 21127 carries, read without acting on it.
struct LocalDeviceRequest {
  uint32_t command = 0;
  uint32_t zero = 0;  // commands 0-2: must be 0
  uint32_t replyId = 0;
  bool hasReplyId = false;  // read before the fields ran out
  std::string text;         // folder (1, 2) or device path (4)
  uint32_t baud = 0;
  std::vector<uint8_t> data;  // 2, 6
};
// False when the message ends before the command's fields (or is handled by
// nobody: a non-zero second word outside commands 3-6).
bool ReadLocalDeviceRequest(CQVMSG* msg, LocalDeviceRequest* out);

class CLocalDeviceService {
 public:
  CLocalDeviceService(DeviceSender send, LocalDeviceFolders folders = LocalDeviceFolders());
  ~CLocalDeviceService();

  // The 21127 handler (the dispatching thread).
  void OnRequest(CQVMSG* msg);
  // The end of a controller session: the serial port goes.
  void EndSession();
  // The open port (or none); it stays valid until the next open or close.
  CSerialPort* GetSerialPort() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_port.get();
  }

 private:
  void ListVolumes();
  void ReadRadio(const LocalDeviceRequest& r);
  void WriteRadio(const LocalDeviceRequest& r);
  void SendRadioWritten(uint32_t replyId, bool ok);
  void ListPorts(uint32_t replyId);
  void OpenPort(const LocalDeviceRequest& r);
  void ClosePort(uint32_t replyId);
  void WritePort(const LocalDeviceRequest& r);
  bool IsOfferedVolume(const std::string& folder);
  void SendReply(uint32_t replyId, uint32_t command, uint32_t result);

  DeviceSender m_send;
  LocalDeviceFolders m_folders;
  std::mutex m_lock;  // the fields below: dispatcher and session thread
  std::vector<std::string> m_volumes;
  std::unique_ptr<CSerialPort> m_port;
};
