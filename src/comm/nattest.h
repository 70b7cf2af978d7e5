// The NAT test (which public address do two relay servers see for one UDP
// socket of ours?) and the media sockets that rely on its result.
//
// Process-wide state: the client's NAT state (an atomic; written by each
// relay connect and by the first media socket that finds it 0) and the STUN
// server table the controller sent (replaced whole under its own lock; every
// reader takes a copy).
//
// Every exchange here blocks its thread for up to 5 s per server. A caller
// that must be able to stop one passes a cancel flag: the waits end within
// 50 ms of it being set, and no further datagram is sent.
#pragma once

#include <stdint.h>
#include <sys/socket.h>

#include <atomic>

#include "comm/relaypackets.h"

class CServerPool;
class CConnectionListener;

// NAT states the client itself produces (texts: NetworkStateName).
enum {
  NAT_STATE_UNTESTED = 0,
  NAT_STATE_ASYMMETRIC = 4,  // both servers saw the same port: direct rendezvous
  NAT_STATE_SYMMETRIC = 5,   // the ports differ: a relay is needed
  NAT_STATE_SERVER_ERROR = 6,
};

// Results of one mapping query.
enum {
  MAPPING_OK = 0,
  MAPPING_NO_ENTRY = 1,  // no such entry, no usable address, or the send failed
  MAPPING_NO_ANSWER = 2,
  MAPPING_LIST_REFRESHED = 3,
};

int GetClientNATState();
void SetClientNATState(int state);

// `table` holds the 2184 bytes of message 20300 sub-code 8; null is ignored.
void SetStunServerTable(const uint8_t* table);
void ClearStunServerTable();
// A copy of the process-wide table.
void GetStunServerTable(CStunServerTable* out);

// The NAT test against the pool's servers in list order: 4 or 5 once two
// have answered, 6 with fewer answers, 0 when no socket could be made.
int GetNATState(CServerPool* pool, CConnectionListener* listener,
                const std::atomic<int>* cancel = nullptr);
// One MAPPING QUERY (pool's product id) to entry `index`; `result` gets the
// 16-byte public address block. MAPPING_LIST_REFRESHED when the server's list
// checksum differed and the pool was refreshed from it (a pool refreshes at
// most CServerPool::kMaxChecksumRefreshes times; after that the answer is
// taken as it is).
int QueryServerMapping(uint32_t productId, int sock, CServerPool* pool, int index,
                       uint8_t result[kSockAddrBlockSize], CConnectionListener* listener,
                       const std::atomic<int>* cancel = nullptr);
// The NAT test against the table's records (count capped at 16).
int GetNATStateFromTable(const CStunServerTable& table, const std::atomic<int>* cancel = nullptr);
// One MAPPING QUERY with product id 0 to a record. A record whose length does
// not fit its family, or of another family than the socket's, counts as a
// failed send.
int QueryStunMapping(int sock, const CServerAddrRecord& record, uint8_t result[kSockAddrBlockSize],
                     const std::atomic<int>* cancel = nullptr);

// A UDP socket whose public address is known, from the process-wide table
// (tested first when the NAT state is still 0), with the 32-byte local
// address pair filled; -1 (pair untouched) for an unusable table, an active
// index outside it (relay case), a relay record that is not IPv4, or when no
// record answers. Cancelled, it gives -1 and leaves the NAT state as it was.
int CreateMediaSocket(uint8_t pair[kAddressPairSize], const std::atomic<int>* cancel = nullptr);

// A request-answer exchange over a real UDP socket that notes failed sends
// and stops when the cancel flag is set.
class CUdpExchange : public CExchangeIO {
 public:
  CUdpExchange(int sock, const sockaddr* to, socklen_t toLength, const std::atomic<int>* cancel);
  int Send(const uint8_t* data, size_t length) override;
  // Waits in slices of at most 50 ms; false once cancelled.
  int WaitReadable(unsigned int ms) override;
  int Receive(uint8_t* buffer, size_t size, sockaddr_storage* from) override;
  int SendFailed() const { return m_sendFailed; }
  int Cancelled() const { return m_cancel && m_cancel->load(); }

 private:
  CSocketExchangeIO m_io;
  int m_sock;
  const std::atomic<int>* m_cancel;
  int m_sendFailed;
};

// Every wait of the relay exchanges is scaled by percent/100 (default 100);
// tests shorten the service's time-outs with it.
void SetRelayWaitScale(unsigned int percent);
unsigned int ScaledRelayWait(unsigned int ms);
