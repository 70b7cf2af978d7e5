#include "util/qvzip.h"

#include <zlib.h>

#include <cstdint>

namespace {

// Output area of the one-call loops. The destination is filled first; once the
// result is known not to fit, the loop only measures the result's size,
// rewriting the destination from its start. A destination smaller than the
// scratch area is swapped for the scratch area while measuring, so an empty
// destination can still be measured and a tiny one does not cost one zlib call
// per few bytes.
class COutputRoom {
 public:
  COutputRoom(unsigned char* dest, unsigned long len) : m_pDest(dest), m_nLen(len) {}

  // Points the stream's output at the start of the area; `full` says the
  // result no longer fits and only its size matters from now on.
  void Rewind(z_stream& strm, bool full) {
    if ((full || m_nLen == 0) && m_nLen < sizeof m_scratch) {
      strm.next_out = m_scratch;
      strm.avail_out = sizeof m_scratch;
    } else {
      strm.next_out = m_pDest;
      strm.avail_out = (uInt)m_nLen;
    }
  }

  bool Fits(const z_stream& strm) const { return strm.total_out <= m_nLen; }

 private:
  unsigned char* m_pDest;
  unsigned long m_nLen;
  unsigned char m_scratch[8192];
};

// Checks the arguments and points the stream at the source; any result but
// Z_OK is the call's result.
int Prepare(z_stream& strm, const unsigned long* destLen, const unsigned char* source,
            unsigned long sourceLen) {
  if (destLen == nullptr) return Z_STREAM_ERROR;
  // zlib counts input and output in 32-bit units.
  if (sourceLen > UINT32_MAX || *destLen > UINT32_MAX) return Z_BUF_ERROR;
  strm = {};
  strm.next_in = const_cast<Bytef*>(source);
  strm.avail_in = (uInt)sourceLen;
  return Z_OK;
}

// Reports the result's full size, ends the stream and gives the call's result.
int Finish(z_stream& strm, int (*end)(z_streamp), const COutputRoom& room, unsigned long* destLen,
           bool complete) {
  *destLen = strm.total_out;
  bool fits = complete && room.Fits(strm);
  int err = end(&strm);
  if (err != Z_OK) return err;
  return fits ? Z_OK : Z_BUF_ERROR;
}

}  // namespace

int ezUncompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                 unsigned long sourceLen) {
  z_stream strm;
  int err = Prepare(strm, destLen, source, sourceLen);
  if (err != Z_OK) return err;
  err = inflateInit(&strm);
  if (err != Z_OK) return err;
  COutputRoom room(dest, *destLen);
  room.Rewind(strm, false);
  bool stalled = false;
  for (;;) {
    err = inflate(&strm, Z_FINISH);
    if (err == Z_STREAM_END) break;
    // A stream that wants a dictionary or runs out of input is unusable here.
    if (err == Z_NEED_DICT || (err == Z_BUF_ERROR && strm.avail_in == 0)) {
      inflateEnd(&strm);
      return Z_DATA_ERROR;
    }
    if (err != Z_BUF_ERROR) {
      inflateEnd(&strm);
      return err;
    }
    // Room and input left but no progress: the result is not whole.
    if (strm.avail_out != 0) {
      stalled = true;
      break;
    }
    room.Rewind(strm, true);
  }
  return Finish(strm, inflateEnd, room, destLen, !stalled);
}

int ezCompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
               unsigned long sourceLen) {
  z_stream strm;
  int err = Prepare(strm, destLen, source, sourceLen);
  if (err != Z_OK) return err;
  err = deflateInit(&strm, Z_DEFAULT_COMPRESSION);
  if (err != Z_OK) return err;
  COutputRoom room(dest, *destLen);
  room.Rewind(strm, false);
  for (;;) {
    err = deflate(&strm, Z_FINISH);
    if (err == Z_STREAM_END) break;
    if (err != Z_OK) {
      deflateEnd(&strm);
      return err;
    }
    if (strm.avail_out == 0) room.Rewind(strm, true);
  }
  return Finish(strm, deflateEnd, room, destLen, true);
}
