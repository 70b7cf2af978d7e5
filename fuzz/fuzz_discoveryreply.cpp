// Local discovery replies from the network, through the locator's receive
// and decode: the input is a list of datagrams (u16 length, then the bytes;
// the first byte picks the reply kind asked for) sent on loopback to a
// locator. A reply is taken only at exactly its record's size and with its
// type; every field then comes from its place in the datagram, and the
// system name never reads beyond its 28 bytes.
#include <arpa/inet.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "comm/qvserver.h"
#include "comm/syslocator.h"

namespace {

uint32_t g_now = 0;
uint32_t Clock() {
  return g_now;
}

uint32_t Load32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

template <class Record>
void CheckCommon(const Record& r, const std::vector<uint8_t>& d) {
  uint32_t address;
  memcpy(&address, &d[4], 4);
  if (r.m_type != Load32(&d[0]) || r.m_address != address ||
      r.m_port != (uint16_t)(d[8] | (d[9] << 8)) || r.m_class != d[10] || r.m_model != d[11] ||
      memcmp(r.m_cGatewayName, &d[12], CSysLocator::NAME_SIZE) != 0)
    __builtin_trap();
  CQVString name = CSysLocator::GatewayName(r.m_cGatewayName);
  if (name.GetLength() != (int)strnlen(r.m_cGatewayName, CSysLocator::NAME_SIZE)) __builtin_trap();
  if (!CSysLocator::GatewayNameEquals(r.m_cGatewayName, name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One controller socket and one locator for the whole run; the locator's
  // address is learnt from its first request.
  static int controller = -1;
  static CSysLocator* locator = nullptr;
  static sockaddr_in locatorAddress;
  if (!locator) {
    controller = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self;
    memset(&self, 0, sizeof self);
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(controller, (sockaddr*)&self, sizeof self);
    socklen_t l = sizeof self;
    getsockname(controller, (sockaddr*)&self, &l);
    locator = new CSysLocator(1000, self.sin_addr.s_addr, ntohs(self.sin_port));
    locator->SetClock(Clock);
    QVT_PINGA first;
    locator->CollectNextSystem(&first, 0);  // sends the first request
    pollfd p = {controller, POLLIN, 0};
    uint8_t request[64];
    l = sizeof locatorAddress;
    if (poll(&p, 1, 2000) != 1 ||
        recvfrom(controller, request, sizeof request, 0, (sockaddr*)&locatorAddress, &l) != 8)
      __builtin_trap();
  }
  if (size < 1) return 0;
  const int wide = data[0] & 1;
  size_t pos = 1;
  std::vector<uint8_t> d;
  while (pos < size) {
    size_t n = data[pos++];
    if (pos < size) n |= (size_t)data[pos++] << 8;
    n %= 400;
    if (n > size - pos) n = size - pos;
    d.assign(data + pos, data + pos + n);
    pos += n;
    if (sendto(controller, d.data(), d.size(), 0, (const sockaddr*)&locatorAddress,
               sizeof locatorAddress) != (ssize_t)d.size())
      continue;
    if (wide) {
      QVT_PING51A r;
      if (locator->CollectNextSystem(&r, 1000)) {
        if (d.size() != CSysLocator::PING51A_SIZE || r.m_type != CSysLocator::REPLY_PING51A)
          __builtin_trap();
        CheckCommon(r, d);
        if (memcmp(r.m_cGatewayMAC, &d[40], 12) != 0 || memcmp(r.m_text, &d[52], 128) != 0)
          __builtin_trap();
      }
    } else {
      QVT_PINGA r;
      if (locator->CollectNextSystem(&r, 1000)) {
        if (d.size() != CSysLocator::PINGA_SIZE || r.m_type != CSysLocator::REPLY_PINGA)
          __builtin_trap();
        CheckCommon(r, d);
        CSysLocator::IsOVRAController(&r, SYSLOCATOR_FILTER_ALL);
        CQVServer::IsReconnectCandidate(r);
      }
    }
  }
  // Requests the locator sent meanwhile are not read.
  uint8_t drain[64];
  while (recv(controller, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
  return 0;
}
