// Every relay datagram parser over arbitrary datagrams, each given a copy of
// exactly the datagram's size so that a read past it is caught. A parsed
// RX ACK, PARAMS and record must also survive a rebuild unchanged.
#include <string.h>

#include <cstdint>
#include <vector>

#include "comm/relaypackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> d(data, data + size);
  const uint8_t* p = d.data();
  sockaddr_in a;
  uint32_t u1, u2, params[kWindowParamCount];
  uint16_t port, seq[kRxAckMaxEntries];
  int n;
  static const uint8_t kTypes[] = {RELAY_FIND_ACK, RELAY_DIRECT_ADDRESS};
  for (uint8_t t : kTypes) ParseAddressAnswer(p, size, t, &a);
  ParseRelaySession(p, size, &u1, &port);
  ParseMappingAnswer(p, size, &a, &u1);
  ParseListCount(p, size, RELAY_LIST_ANSWER, &u1);
  ParseListCount(p, size, RELAY_KEYED_LIST_ANSWER, &u1);
  CListAnswerEntry e;
  for (int keyed = 0; keyed < 2; keyed++) {
    if (ParseListEntry(p, size, keyed, &e)) {
      if (strlen(e.host) > 127 || strlen(e.name) > 63 || strlen(e.key) > 31) __builtin_trap();
    }
  }
  if (ParseParams(p, size, params)) {
    uint8_t out[kParamsPacketSize];
    BuildParams(out, params);
    if (memcmp(out, p, kParamsPacketSize) != 0) __builtin_trap();
  }
  ParseTunnelSession(p, size, &u1, &u2);
  CStatusOnline st;
  ParseStatusOnline(p, size, &st);
  // Only a list the client itself could send survives a rebuild unchanged.
  if (ParseRxAck(p, size, seq, kRxAckMaxEntries, &n) && n >= 1 && size % 2 == 1) {
    uint8_t out[1 + 2 * kRxAckMaxEntries];
    if (BuildRxAck(out, seq, n) != size || memcmp(out, p, size) != 0) __builtin_trap();
  }
  CStunServerTable table;
  if (ParseStunServerTable(p, size, &table)) {
    for (const CServerAddrRecord& r : table.records) {
      sockaddr_storage ss;
      socklen_t len;
      RecordToSockaddr(r, &ss, &len);
      FormatServerAddr(r);
    }
  }
  if (size >= kServerAddrRecordSize) {
    CServerAddrRecord r;
    GetServerAddrRecord(p, &r);
    uint8_t out[kServerAddrRecordSize];
    PutServerAddrRecord(out, r);
    if (memcmp(out, p, kServerAddrRecordSize) != 0) __builtin_trap();
  }
  return 0;
}
