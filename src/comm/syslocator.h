// CSysLocator: local discovery. It broadcasts a short UDP request again and
// again while its owner collects the controllers' replies one at a time.
//
// Replies are fixed-size records, decoded from exactly 40 or 180 bytes; the
// system name field is 28 bytes and not terminated when full, so it is only
// read through GatewayName and GatewayNameEquals.
//
// A locator belongs to one thread at a time; no lock.
#pragma once

#include <cstdint>

#include "util/qvstring.h"

// Reply to request 1 (40 bytes on the wire).
struct QVT_PINGA {
  uint32_t m_type;          // 2
  uint32_t m_address;       // IPv4, network byte order
  uint16_t m_port;          // TCP port, host order
  uint8_t m_class;          // controller class
  uint8_t m_model;          // model number; bit 4 and bit 7 mark kinds
  char m_cGatewayName[28];  // zero-padded, not terminated when full
};

// Reply to request 18503 (180 bytes on the wire).
struct QVT_PING51A {
  uint32_t m_type;  // 18504
  uint32_t m_address;
  uint16_t m_port;
  uint8_t m_class;
  uint8_t m_model;
  char m_cGatewayName[28];
  char m_cGatewayMAC[12];
  char m_text[128];  // not interpreted
};

enum SYSLOCATOR_FILTER {
  SYSLOCATOR_FILTER_LOW = 1,   // model bytes up to 127
  SYSLOCATOR_FILTER_HIGH = 2,  // model bytes of 128 and more
  SYSLOCATOR_FILTER_ALL = 3,
};

class CSysLocator {
 public:
  enum {
    REQUEST_PINGA = 1,
    REPLY_PINGA = 2,
    REQUEST_PING51A = 18503,
    REPLY_PING51A = 18504,
    PINGA_SIZE = 40,
    PING51A_SIZE = 180,
    NAME_SIZE = 28,
  };
  typedef uint32_t (*TickSource)();

  // Broadcasts to the discovery_address and discovery_port settings.
  explicit CSysLocator(uint32_t intervalMs);
  // Broadcasts to the given address (network byte order) and port.
  CSysLocator(uint32_t intervalMs, uint32_t address, uint16_t port);
  virtual ~CSysLocator();
  CSysLocator(const CSysLocator&) = delete;
  CSysLocator& operator=(const CSysLocator&) = delete;

  // Broadcasts when due, then waits up to waitMs for one reply; 1 and the
  // record when a reply of the right size and type arrived (out is zeroed
  // first), else 0.
  int CollectNextSystem(QVT_PINGA* out, uint32_t waitMs);
  int CollectNextSystem(QVT_PING51A* out, unsigned int waitMs);
  // Sends the 8-byte request; 1 when all 8 bytes went out.
  int Broadcast(int requestType);
  // 1 when the last broadcast could not be sent.
  uint32_t NetworkState() const { return m_failed; }

  static int IsOVRAController(const QVT_PINGA* record, SYSLOCATOR_FILTER filter);
  // The record's name, at most 28 characters, 8-bit.
  static CQVString GatewayName(const char (&name)[NAME_SIZE]);
  // Compares at most 28 characters of the record's name with `name`.
  static int GatewayNameEquals(const char (&field)[NAME_SIZE], const CQVString& name);
  // Decoders of the wire records; 0 unless `length` is the record's size.
  static int DecodePingA(const uint8_t* data, uint32_t length, QVT_PINGA* out);
  static int DecodePing51A(const uint8_t* data, uint32_t length, QVT_PING51A* out);

  // The clock that decides when to broadcast again.
  void SetClock(TickSource clock);

 private:
  void OpenSocket();
  // Common part of the two collectors: the reply bytes in `reply` (size
  // bytes); 1 when a datagram of exactly that size arrived.
  int Collect(int requestType, uint8_t* reply, uint32_t size, uint32_t waitMs, int sleepWithout);

  int m_socket;
  uint32_t m_lastBroadcast;
  uint32_t m_failed;
  uint32_t m_first;
  uint32_t m_interval;
  uint32_t m_address;
  uint16_t m_port;
  TickSource m_clock;
};
