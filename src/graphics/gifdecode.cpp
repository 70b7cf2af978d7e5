// GIF block parser and LZW decompressor.
//
// The parser walks the whole file once, keeping the state that later images
// depend on (the global table, whose transparent entry stays cleared for
// later frames, and the graphic control extension), and remembers where the
// last image descriptor's data starts. Every earlier frame would be
// discarded by the next descriptor, so only that last image is decoded:
// the result is the same, and a file of many huge frames costs one frame.
#include "graphics/gifdecode.h"

#include <string.h>

#include <new>
#include <vector>

#include "graphics/alphadib.h"
#include "graphics/graphstore.h"
#include "graphics/imagecap.h"
#include "platform/programkind.h"

namespace {

uint32_t U16(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

// Places decoded bytes left to right into the index rows, in interlace
// order when asked.
class CRowPlacer {
 public:
  CRowPlacer(uint8_t* rows, int width, int height, int stride, bool interlaced)
      : m_rows(rows),
        m_width(width),
        m_height(height),
        m_stride(stride),
        m_interlaced(interlaced),
        m_left((int64_t)width * height) {}

  bool Full() const { return m_left == 0; }

  // Copies up to n bytes; a string that runs past the last pixel is cut.
  void Put(const uint8_t* s, int n) {
    while (n > 0 && m_left > 0) {
      int chunk = m_width - m_x;
      if (chunk > n) chunk = n;
      memcpy(m_rows + (ptrdiff_t)m_y * m_stride + m_x, s, (size_t)chunk);
      s += chunk;
      n -= chunk;
      m_left -= chunk;
      m_x += chunk;
      if (m_x == m_width) {
        m_x = 0;
        NextRow();
      }
    }
  }

 private:
  void NextRow() {
    if (!m_interlaced) {
      m_y++;
      return;
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    m_y += kStep[m_pass];
    // A pass with no rows in a short image is passed over.
    while (m_y >= m_height && m_pass < 3) {
      m_pass++;
      m_y = kStart[m_pass];
    }
  }

  uint8_t* m_rows;
  int m_width, m_height, m_stride;
  bool m_interlaced;
  int64_t m_left;
  int m_x = 0, m_y = 0, m_pass = 0;
};

// Codes read least significant bit first.
class CBitReader {
 public:
  CBitReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
  bool Read(int bits, uint32_t& code) {
    while (m_count < bits) {
      if (m_pos >= m_length) return false;
      m_acc |= (uint32_t)m_data[m_pos++] << m_count;
      m_count += 8;
    }
    code = m_acc & ((1u << bits) - 1);
    m_acc >>= bits;
    m_count -= bits;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_length;
  size_t m_pos = 0;
  uint32_t m_acc = 0;
  int m_count = 0;
};

constexpr int kTableSize = 1 << GIF_MAX_CODE_BITS;

}  // namespace

CGIFDecoder::~CGIFDecoder() {
  delete[] m_pIndexes;
  delete[] m_pPalette;
}

int CGIFDecoder::Setup(int width, int height, int bits) {
  const int maxSide = CapImageSide(GIF_MAX_SIDE);
  if (width < 1 || width > maxSide || height < 1 || height > maxSide) return 0;
  delete[] m_pIndexes;
  delete[] m_pPalette;
  m_width = width;
  m_height = height;
  m_bits = bits;
  m_stride = (width + 3) & ~3;
  m_pIndexes = new (std::nothrow) uint8_t[(size_t)m_stride * (size_t)height]();
  m_pPalette = new (std::nothrow) uint32_t[256]();
  return m_pIndexes != nullptr && m_pPalette != nullptr;
}

int CGIFDecoder::DecodeLZW(const uint8_t* data, size_t length, int m, bool interlaced) {
  if (m_pIndexes == nullptr || m < 1 || m > 8) return 0;
  // The decode tables live on the heap: 16 KB is too much for some stacks.
  struct Tables {
    uint16_t prefix[kTableSize];
    uint16_t length[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t first[kTableSize];
    uint8_t stack[kTableSize];
  };
  Tables* t = new (std::nothrow) Tables;
  if (t == nullptr) return 0;
  const uint32_t clear = 1u << m, end = clear + 1;
  for (uint32_t i = 0; i < clear; i++) {
    t->suffix[i] = t->first[i] = (uint8_t)i;
    t->length[i] = 1;
    t->prefix[i] = 0;
  }
  CBitReader in(data, length);
  CRowPlacer out(m_pIndexes, m_width, m_height, m_stride, interlaced);
  int width = m + 1;
  uint32_t next = clear + 2;
  int32_t prev = -1;  // no previous code: at the start and after a clear
  int ok = 1;
  uint32_t code;
  while (!out.Full() && in.Read(width, code)) {
    if (code == clear) {
      width = m + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      // The first code after a clear stands for itself; anything that is
      // not a root refers to no entry.
      if (code > clear) {
        ok = 0;
        break;
      }
      uint8_t b = (uint8_t)code;
      out.Put(&b, 1);
      prev = (int32_t)code;
      continue;
    }
    uint32_t emit = code;
    if (code >= next) {
      // KwKwK: the previous string followed by its own first byte. With the
      // table full no code can reach here (codes are at most 12 bits).
      t->prefix[next] = (uint16_t)prev;
      t->suffix[next] = t->first[prev];
      t->first[next] = t->first[prev];
      t->length[next] = (uint16_t)(t->length[prev] + 1);
      emit = next++;
    } else if (next < kTableSize) {
      t->prefix[next] = (uint16_t)prev;
      t->suffix[next] = t->first[code];
      t->first[next] = t->first[prev];
      t->length[next] = (uint16_t)(t->length[prev] + 1);
      next++;
    }
    // A full table without a clear code stays frozen and decoding goes on.
    if (next == (1u << width) && width < GIF_MAX_CODE_BITS) width++;
    const int n = t->length[emit];
    uint32_t c = emit;
    for (int i = n - 1; i >= 0; i--) {
      t->stack[i] = t->suffix[c];
      c = t->prefix[c];
    }
    out.Put(t->stack, n);
    prev = (int32_t)emit;
  }
  delete t;
  return ok;
}

bool GetGIFTopLeftKey() {
  // The viewer keeps an image without a transparent index opaque.
  return !IsViewerProgram();
}

CQVDibDC* DecodeGIF(const uint8_t* bytes, uint32_t size, bool alpha) {
  return DecodeGIFKeyed(bytes, size, alpha, GetGIFTopLeftKey());
}

namespace {

// What the parser remembers of the last image descriptor.
struct GIFImage {
  bool present = false;
  int width = 0, height = 0, bits = 0;
  bool interlaced = false;
  int transparent = -1;
  uint32_t palette[256];
  size_t codeSizePos = 0;  // offset of the LZW minimum code size byte
};

// Skips sub-blocks starting at pos (a length byte, then that many bytes,
// until a length of 0); with `joined`, collects their bytes. A sub-block
// that runs past the end of the data ends them.
size_t SubBlocks(const uint8_t* b, size_t size, size_t pos, std::vector<uint8_t>* joined) {
  while (pos < size) {
    const size_t len = b[pos];
    if (len == 0) return pos + 1;
    if (len > size - pos - 1) return size;
    if (joined != nullptr) joined->insert(joined->end(), b + pos + 1, b + pos + 1 + len);
    pos += 1 + len;
  }
  return pos;
}

// Reads 2^bits entries of three bytes R, G, B; bytes past the data read as 0.
void ReadColourTable(const uint8_t* b, size_t size, size_t pos, int bits, uint32_t* table) {
  for (int i = 0; i < (1 << bits); i++) {
    uint32_t v = 0;
    for (int c = 0; c < 3; c++) {
      size_t at = pos + 3 * (size_t)i + c;
      if (at < size) v |= (uint32_t)b[at] << (8 * c);
    }
    table[i] = v;
  }
}

// Walks every block of the data: the last image descriptor, with its
// palette under the transparency rules, is the frame that gets decoded.
// False when there is no frame to decode.
bool ScanFrames(const uint8_t* b, uint32_t size, bool alpha, GIFImage& image) {
  if (b == nullptr || size < 7 || b[0] != 'G' || b[1] != 'I') return false;
  const uint32_t maxSide = (uint32_t)CapImageSide(GIF_MAX_SIDE);
  if (size >= 10 && (U16(b + 6) > maxSide || U16(b + 8) > maxSide)) return false;
  const uint8_t packed = size > 13 ? b[10] : 0;
  const int globalBits = (packed & 7) + 1;
  uint32_t global[256];
  size_t pos = 13;
  if (packed & 0x80) {
    memset(global, 0, sizeof(global));
    ReadColourTable(b, size, 13, globalBits, global);
    pos += 3 * ((size_t)1 << globalBits);
  } else {
    for (uint32_t i = 0; i < 256; i++) global[i] = i | i << 8 | i << 16;
  }

  bool gceSeen = false;
  uint8_t gceFlags = 0;
  int gceIndex = 0;
  while (pos < size && b[pos] != 0x3B) {
    if (b[pos] == 0x21 && pos + 1 < size && b[pos + 1] == 0xF9) {
      gceSeen = true;
      if (pos + 7 < size) {
        gceFlags = b[pos + 3];
        gceIndex = b[pos + 6];
        pos += 8;
      } else {
        pos++;
      }
      continue;
    }
    if (b[pos] == 0x21) {
      pos = pos + 1 < size ? SubBlocks(b, size, pos + 2, nullptr) : size;
      continue;
    }
    if (b[pos] != 0x2C) {
      pos++;
      continue;
    }
    // Image descriptor: it replaces any earlier frame.
    image.present = false;
    if (size - pos < 10) break;
    const uint8_t ipacked = b[pos + 9];
    image.width = (int)U16(b + pos + 5);
    image.height = (int)U16(b + pos + 7);
    image.interlaced = (ipacked & 0x40) != 0;
    image.bits = (ipacked & 0x80) ? (ipacked & 7) + 1 : globalBits;
    image.transparent = gceSeen && (gceFlags & 1) ? gceIndex : -1;
    gceSeen = false;
    pos += 10;
    memset(image.palette, 0, sizeof(image.palette));
    if (ipacked & 0x80) {
      const size_t tableBytes = 3 * ((size_t)1 << image.bits);
      if (tableBytes > size - pos) break;
      ReadColourTable(b, size, pos, image.bits, image.palette);
      pos += tableBytes;
    } else {
      if (alpha && image.transparent >= 0 && image.transparent < (1 << globalBits))
        global[image.transparent] = 0;  // stays cleared for later frames
      memcpy(image.palette, global, sizeof(uint32_t) * ((size_t)1 << image.bits));
    }
    if (alpha && image.transparent >= 0 && image.transparent < (1 << image.bits))
      image.palette[image.transparent] = 0;
    if (pos >= size) break;
    image.codeSizePos = pos;
    image.present = image.width >= 1 && image.width <= (int)maxSide && image.height >= 1 &&
                    image.height <= (int)maxSide;
    pos = SubBlocks(b, size, pos + 1, nullptr);
  }
  return image.present;
}

}  // namespace

bool GIFGetSize(const uint8_t* bytes, uint32_t size, int* width, int* height) {
  GIFImage image;
  if (!ScanFrames(bytes, size, false, image)) return false;
  if (width != nullptr) *width = image.width;
  if (height != nullptr) *height = image.height;
  return true;
}

CQVDibDC* DecodeGIFKeyed(const uint8_t* b, uint32_t size, bool alpha, bool topLeftKey) {
  GIFImage image;
  if (!ScanFrames(b, size, alpha, image)) return nullptr;
  // A code size the decoder refuses fails the frame before its whole index
  // buffer is zeroed.
  const int codeSize = b[image.codeSizePos];
  if (codeSize < 1 || codeSize > 8) return nullptr;

  CGIFDecoder frame;
  if (!frame.Setup(image.width, image.height, image.bits)) return nullptr;
  memcpy(frame.m_pPalette, image.palette, sizeof(image.palette));
  frame.m_transparent = image.transparent;
  std::vector<uint8_t> joined;
  SubBlocks(b, size, image.codeSizePos + 1, &joined);
  if (!frame.DecodeLZW(joined.data(), joined.size(), codeSize, image.interlaced)) return nullptr;

  // The padding columns up to the stride become part of the bitmap.
  if (alpha && frame.m_transparent > 0 && frame.m_stride > frame.m_width) {
    for (int y = 0; y < frame.m_height; y++) {
      memset(frame.m_pIndexes + (ptrdiff_t)y * frame.m_stride + frame.m_width, frame.m_transparent,
             (size_t)(frame.m_stride - frame.m_width));
    }
  }
  frame.m_width = frame.m_stride;
  if (frame.m_transparent < 0 && topLeftKey) frame.m_transparent = frame.m_pIndexes[0];

  CQVDibDC* dib;
  if (alpha) {
    dib = new CAlphaDIB(frame.m_width, frame.m_height, 0, 0, 0, 1);
  } else {
    dib = new CQVDibDC(frame.m_width, frame.m_height, 0, 0, 0, 0);
  }
  uint32_t* bits = dib->GetBits();
  if (bits == nullptr) {
    delete dib;
    return nullptr;
  }
  uint32_t lut[256];
  for (int i = 0; i < 256; i++) {
    lut[i] = alpha ? (i == frame.m_transparent ? 0 : frame.m_pPalette[i] | 0xFF000000)
                   : frame.m_pPalette[i];
  }
  for (int y = 0; y < frame.m_height; y++) {
    const uint8_t* s = frame.m_pIndexes + (ptrdiff_t)y * frame.m_stride;
    uint32_t* d = bits + (ptrdiff_t)y * dib->GetRowLength();
    for (int x = 0; x < frame.m_width; x++) d[x] = lut[s[x]];
  }
  return dib;
}

CDIBDC32* LoadGIFItem(const uint8_t* bytes, uint32_t size) {
  CQVDibDC* dib = DecodeGIF(bytes, size, true);
  return dib ? new CDIBDC32(dib) : nullptr;
}
