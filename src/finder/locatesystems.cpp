// The finder library's one exported function: local discovery for programs
// outside the client, built on the client's own locator.
#include <stdio.h>
#include <string.h>

#include "comm/syslocator.h"
#include "finder/ovra_finder.h"
#include "platform/settings.h"
#include "util/qvtime.h"

namespace {

const uint32_t kRebroadcastMs = 300;
const unsigned int kWaitMs = 100;

// Copies a text field up to its first zero byte and zero-fills the rest, so
// stale bytes a controller leaves after its terminator never reach the caller.
void CopyText(char* dest, const char* src, size_t size) {
  size_t n = strnlen(src, size);
  memcpy(dest, src, n);
  memset(dest + n, 0, size - n);
}

// The caller's record layout, written field by field at fixed offsets.
void StoreRecord(char* dest, const QVT_PING51A& reply) {
  memcpy(dest + OVRA_FINDER_OFFSET_TYPE, &reply.m_type, sizeof reply.m_type);
  memcpy(dest + OVRA_FINDER_OFFSET_ADDRESS, &reply.m_address, sizeof reply.m_address);
  memcpy(dest + OVRA_FINDER_OFFSET_PORT, &reply.m_port, sizeof reply.m_port);
  dest[OVRA_FINDER_OFFSET_CLASS] = static_cast<char>(reply.m_class);
  dest[OVRA_FINDER_OFFSET_MODEL] = static_cast<char>(reply.m_model);
  CopyText(dest + OVRA_FINDER_OFFSET_NAME, reply.m_cGatewayName, sizeof reply.m_cGatewayName);
  CopyText(dest + OVRA_FINDER_OFFSET_MAC, reply.m_cGatewayMAC, sizeof reply.m_cGatewayMAC);
  CopyText(dest + OVRA_FINDER_OFFSET_TEXT, reply.m_text, sizeof reply.m_text);
}

// 1 when one of the first `count` records holds the name field of `record`.
// Names are compared as stored (text up to the first zero byte), so a
// controller answering again is recognised even when it sends stale bytes
// after its name's end.
int HoldsName(const char* array, unsigned count, const char* record) {
  for (unsigned i = 0; i < count; i++) {
    const char* entry = array + static_cast<size_t>(i) * OVRA_FINDER_RECORD_SIZE;
    if (memcmp(entry + OVRA_FINDER_OFFSET_NAME, record + OVRA_FINDER_OFFSET_NAME,
               sizeof(QVT_PING51A::m_cGatewayName)) == 0)
      return 1;
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned LocateSystems(char* array, unsigned max,
                                                                         unsigned timeoutMs) {
  if (!array) max = 0;  // nothing can be stored, but the caller still gets its wait
  const CSettings& settings = CSettings::Get();
  CSysLocator locator(kRebroadcastMs, settings.DiscoveryAddress(), settings.FinderPort());
  CQVTimer timer;
  unsigned count = 0;
  while (timer.QVTickCount() < timeoutMs) {
    QVT_PING51A reply;
    if (!locator.CollectNextSystem(&reply, kWaitMs)) continue;
    char record[OVRA_FINDER_RECORD_SIZE];
    StoreRecord(record, reply);
    if (count >= max || HoldsName(array, count, record)) continue;
    char* entry = array + static_cast<size_t>(count) * OVRA_FINDER_RECORD_SIZE;
    printf("Found %.28s\r\n", reply.m_cGatewayName);
    memcpy(entry, record, sizeof record);
    printf("pArray[%d].m_cGatewayName %.28s\r\n", static_cast<int>(count),
           entry + OVRA_FINDER_OFFSET_NAME);
    printf("pArray[%d].m_cGatewayMAC %.12s\r\n", static_cast<int>(count),
           entry + OVRA_FINDER_OFFSET_MAC);
    fflush(stdout);
    count++;
  }
  return count;
}
