#include "platform/credentials/digest.h"

#include <glib.h>

void Sha256(const void* data, size_t len, uint8_t out[kSha256Size]) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  // g_checksum_update takes a signed length: feed large inputs in pieces.
  const guchar* p = static_cast<const guchar*>(data);
  while (len > 0) {
    const size_t n = len > (1u << 30) ? (1u << 30) : len;
    g_checksum_update(sum, p, (gssize)n);
    p += n;
    len -= n;
  }
  gsize size = kSha256Size;
  g_checksum_get_digest(sum, out, &size);
  g_checksum_free(sum);
}
