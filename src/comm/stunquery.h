// Asking the relay service about a controller: is it online and where
// (STATUS QUERY), with the discovery server over TCP as the fallback for
// product 0, and a relayed session port (SESSION FIND).
//
// The discovery server speaks controller-message framing: 18003 carries the
// system name twice, 18004 answers whether and where the controller was
// found. Its host is the discovery_server setting ("host" or "host:port",
// port 500 by default); without it the fallback finds nothing.
//
// Locking: none; a query object belongs to one thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "comm/relaypackets.h"

class CServerPool;
class CQVMSG;

// --- discovery-server messages ---------------------------------------------------
// Build and read the payload of a message whose 8-byte header starts `msg`;
// `length` / `payloadLength` count payload bytes only. Writers fail (0) when
// the value does not fit `capacity` (header included); readers fail (0,
// cursor unchanged) instead of reading past the payload.
int PacketAddString(uint8_t* msg, size_t capacity, uint32_t* length, const char* text);
int PacketAddDWord(uint8_t* msg, size_t capacity, uint32_t* length, uint32_t value);
int PacketGetByte(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, uint8_t* out);
int PacketGetWord(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, uint16_t* out);
int PacketGetDWord(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, uint32_t* out);
int PacketSkipQWord(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor);
// A string (u32 length, the characters, padding to 4) into a terminated
// buffer: fails for a length not below `size` or beyond the payload.
int PacketGetString(const uint8_t* msg, uint32_t payloadLength, uint32_t* cursor, char* out,
                    size_t size);

// The 18004 answer: 1 when it says found at a usable dotted IPv4 address
// (not 0.0.0.0 or 255.255.255.255), the address copied to `address`.
int ParseDiscoveryAnswer(const uint8_t* msg, size_t length, char* address, size_t size);

// The pool of "servers.txt" in the cache folder, loaded and NAT-tested:
// returned (one reference) when the test gives 4 or 5, else null.
CServerPool* OpenServerPool(uint32_t productId);
// One NO-OP datagram carrying the message's wire form to the name's relay
// server, over a pool from OpenServerPool. 1 when the whole datagram was
// sent; names of 64 bytes or more are refused.
int SendViaRelay(uint32_t productId, const char* systemName, CQVMSG* msg);

class CSTUN_Query {
 public:
  static constexpr uint16_t kDiscoveryRequest = 18003;
  static constexpr uint16_t kDiscoveryAnswer = 18004;
  static constexpr int kDiscoveryPort = 500;

  // Loads the pool of the list file (the defaults when it is empty) and runs
  // the NAT test on it.
  CSTUN_Query(const char* listPath, uint32_t productId);
  virtual ~CSTUN_Query();
  CSTUN_Query(const CSTUN_Query&) = delete;
  CSTUN_Query& operator=(const CSTUN_Query&) = delete;

  // 1 online (the result filled), 2 offline or unanswered (product 0: the
  // discovery server decides, 1 found, 2 not), 0 without a server, socket or
  // send.
  int QueryStatus(const char* systemName);
  // 1 when the discovery server knows the controller at a usable address.
  int QueryDiscoveryServer(const char* systemName);
  // 1 when the relay prepared a session (id, port and relay address kept).
  int QueryPort(const wchar_t* systemName);

  // "major.minor.build" of the controller's version.
  void FormatVersion(char* out, size_t size) const;
  // The controller's dotted address.
  void FormatAddress(char* out, size_t size) const;
  const char* GetServerName() const { return m_serverName; }
  // "ASYM-NAT" (4), "SYM-NAT" (5), "PORT FORWARD" (8); other states leave
  // `out` untouched.
  void GetNATText(char* out, size_t size) const;
  uint16_t GetPort() const;
  uint16_t GetSessionPort() const { return (uint16_t)m_sessionPort; }
  uint32_t GetSessionId() const { return m_sessionId; }
  const char* GetRelayAddress() const { return m_relayAddress; }
  const CStatusOnline& GetStatus() const { return m_status; }
  CServerPool* GetPool() const { return m_pool; }
  // "host" or "host:port"; "" disables the fallback.
  void SetDiscoveryServer(const std::string& hostPort) { m_discoveryServer = hostPort; }

 private:
  // One exchange with the name's relay server; the answer's length, 0 when
  // none came, -1 without a server, socket or send.
  int Ask(const char* name, uint8_t type, const CExchangeSpec& spec, const uint8_t* answers,
          int count, uint8_t* answer, size_t size, sockaddr_storage* server);

  uint32_t m_productId;
  CServerPool* m_pool;
  CStatusOnline m_status;
  uint8_t m_statusBytes[28];
  char m_serverName[64];
  char m_relayAddress[16];
  uint32_t m_sessionId;
  uint32_t m_sessionPort;
  std::string m_discoveryServer;
};
