#include "graphics/qvfont.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "graphics/glservices.h"
#include "util/qvdiag.h"
#include "util/qvfile.h"
#include "util/qvzip.h"

namespace {

constexpr uint32_t kLineFeed = 10, kReturn = 13;
const uint32_t kEllipsis[] = {'.', '.', '.'};

uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool IsBreakChar(uint32_t c) {
  return c == ' ' || c == ',' || c == '-' || c == '/';
}

bool IsBlank(uint32_t c) {
  return c == ' ' || c == kReturn || c == kLineFeed;
}

}  // namespace

CQVFont* CQVFont::FromRecord(const uint8_t* record, uint32_t length) {
  if (length < kHeaderSize + kGlyphs * 4) return nullptr;
  std::unique_ptr<CQVFont> font(new CQVFont);
  font->m_height = Le32(record);
  font->m_mode = Le32(record + 4);
  font->m_stride = Le32(record + 8);
  font->m_rows = Le32(record + 12);
  uint64_t bitmap = (uint64_t)font->m_stride * font->m_rows;
  if (font->m_height < 1 || font->m_height > kMaxHeight ||
      bitmap > (uint64_t)length - kHeaderSize - kGlyphs * 4)
    return nullptr;
  font->m_table.resize(kGlyphs);
  const uint8_t* table = record + kHeaderSize;
  for (uint32_t i = 0; i < kGlyphs; i++) font->m_table[i] = Le32(table + i * 4);
  const uint8_t* bits = table + kGlyphs * 4;
  font->m_bitmap.assign(bits, bits + bitmap);
  return font.release();
}

void CQVFont::Measure(const uint32_t* chars, int count, int* width, int* height) const {
  int64_t line = 0, widest = 0, lines = 1;
  for (int i = 0; i < count; i++) {
    if (chars[i] == kLineFeed) {
      lines++;
      line = 0;
      continue;
    }
    line += Advance(chars[i]);
    widest = std::max(widest, line);
  }
  *width = (int)std::min<int64_t>(widest, INT32_MAX);
  *height = (int)std::min<int64_t>(lines * m_height, INT32_MAX);
}

// Sums advances; with the stop switch a line feed or carriage return returns
// its index. When the sum passes the width, the first space, comma, hyphen or
// slash among the `lookBack` characters before the overflowing one (index 0
// excluded) returns its index, else the overflowing index does. A text that
// fits returns the count.
int CQVFont::FindBreak(const uint32_t* chars, int count, int width, int lookBack,
                       bool stopAtLineEnds) const {
  int64_t sum = 0;
  for (int i = 0; i < count; i++) {
    if (stopAtLineEnds && (chars[i] == kLineFeed || chars[i] == kReturn)) return i;
    sum += Advance(chars[i]);
    if (sum > width) {
      for (int j = i - 1; j >= 1 && j >= i - lookBack; j--)
        if (IsBreakChar(chars[j])) return j;
      return i;
    }
  }
  return count;
}

void CQVFont::DrawLine(const uint32_t* chars, int count, int x, int y, uint8_t* bits, int stride,
                       int rows) const {
  const size_t size = m_bitmap.size();
  auto put = [&](int64_t px, int64_t py, uint8_t v) {
    if (px >= 0 && px < stride && py >= 0 && py < rows) bits[py * stride + px] = v;
  };
  if (m_mode == kModeRunLength) {
    int64_t pen = x;
    for (int i = 0; i < count; i++) {
      uint32_t a = Advance(chars[i]);
      if (a == 0) continue;
      size_t at = m_table[chars[i]] >> 8;
      uint32_t left = 0, value = 0;  // the run in progress
      for (uint32_t r = 0; r < m_height; r++) {
        for (uint32_t c = 0; c < a; c++) {
          if (left == 0) {
            if (at >= size) break;
            uint8_t b = m_bitmap[at++];
            left = (b >> 4) + 1;
            value = (uint8_t)(((b & 15) * 255) >> 3);
          }
          left--;
          put(pen + c, (int64_t)y + r, (uint8_t)value);
        }
      }
      pen += a;
    }
    return;
  }
  for (uint32_t r = 0; r < m_height; r++) {
    int64_t pen = x;
    for (int i = 0; i < count; i++) {
      uint32_t a = Advance(chars[i]);
      if (a == 0) continue;
      size_t row = (size_t)r * m_stride + (m_table[chars[i]] >> 8);
      for (uint32_t c = 0; c < a; c++) {
        size_t at = row + c / 4;
        if (at >= size) break;
        put(pen + c, (int64_t)y + r, (uint8_t)(((m_bitmap[at] >> (2 * (c % 4))) & 3) * 85));
      }
      pen += a;
    }
  }
}

const CQVFont* CQVFontServer::GetFont(int index) const {
  return static_cast<const CQVFont*>(m_fonts.GetAt(index));
}

int CQVFontServer::FontIndexForSize(int size) {
  int n = m_fonts.GetCount();
  if (n == 0) return -1;
  int fit = 0;
  for (CQVNode* p = m_fonts.GetHead(); p; p = p->GetNext()) {
    if ((int64_t) static_cast<CQVFont*>(p)->GetHeight() > size) break;
    fit++;
  }
  return fit == 0 ? 0 : fit - 1;
}

int CQVFontServer::SizeOfFontIndex(int index) {
  const CQVFont* f = GetFont(index);
  return f ? (int)f->GetHeight() : 0;
}

int CQVFontServer::NearestFontSize(int size) {
  const CQVFont* first = GetFont(0);
  if (!first) return 0;
  int best = (int)first->GetHeight();
  for (CQVNode* p = m_fonts.GetHead(); p; p = p->GetNext()) {
    int h = (int)static_cast<CQVFont*>(p)->GetHeight();
    if (h <= size) best = h;
  }
  return best;
}

const CQVFont* CQVFontServer::FontOfSize(int size) {
  int h = NearestFontSize(size);
  for (CQVNode* p = m_fonts.GetHead(); p; p = p->GetNext())
    if ((int)static_cast<CQVFont*>(p)->GetHeight() == h) return static_cast<CQVFont*>(p);
  return nullptr;
}

uint64_t CQVFontServer::GetTextExtent(int size, int lineSize, const CQVString& text, int mode,
                                      int flags, int scale, int* halfHeight) {
  size = std::min(size, 199);
  if (size < 12) size = 11;
  const CQVFont* font = FontOfSize(size);
  if (!font) return 0;
  std::vector<uint32_t> chars = ToChars(text);
  int w, h;
  font->Measure(chars.data(), (int)chars.size(), &w, &h);
  if (halfHeight) *halfHeight = h / 2;
  return (uint64_t)(uint32_t)w | ((uint64_t)(uint32_t)h << 32);
}

bool CQVFontServer::LoadFonts(uint32_t check) {
  CQVFile file(GetFontFilePath());
  if (!file.Open(CQVFile::MODE_READ)) return false;
  return LoadFontsFrom(&file, check, file.GetSize());
}

bool CQVFontServer::LoadFontsFrom(CQVFile* file, uint32_t check, uint32_t fileSize) {
  CQVString name;
  uint32_t unused, count;
  int32_t plainSize, packedSize;
  if (!file->ReadString(&name) || !file->ReadDWord(unused)) return false;
  if (check && (fileSize != m_expectedSize || !name.IsEqualTo(m_expectedName))) return false;
  if (!file->ReadDWord(unused) || !file->ReadDWord(count) || !file->ReadInt(plainSize) ||
      !file->ReadInt(packedSize))
    return false;
  if (plainSize < 1 || plainSize > kMaxUncompressed || packedSize < 1 ||
      packedSize > kMaxCompressed)
    return false;
  std::vector<uint8_t> packed(packedSize);
  if (file->Read(packed.data(), (uint32_t)packedSize) != 1) return false;
  std::unique_ptr<uint8_t[]> plain(new uint8_t[plainSize]);
  unsigned long plainLen = (unsigned long)plainSize;
  int code = ezUncompress(plain.get(), &plainLen, packed.data(), (unsigned long)packedSize);
  printf("ezUncompress:%d\n", code);
  if (code != 0) return false;
  // Only the bytes the stream really held are read.
  const uint64_t end = std::min<uint64_t>(plainLen, (uint64_t)plainSize);
  std::vector<std::unique_ptr<CQVFont>> loaded;
  uint64_t at = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (at + 4 > end) break;
    uint32_t length = Le32(plain.get() + at);
    if (at + 4 + length > end) break;
    CQVFont* font = CQVFont::FromRecord(plain.get() + at + 4, length);
    if (!font) break;
    loaded.emplace_back(font);
    at += 4 + (uint64_t)length;
  }
  // A file without one usable font is a failed load: the platform server
  // then takes over instead of a server that renders nothing.
  if (loaded.empty()) return false;
  m_fonts.DeleteAll();
  for (auto& font : loaded) m_fonts.AddTail(font.release());
  return true;
}

std::vector<uint32_t> CQVFontServer::LayOut(const CQVFont& font, const std::vector<uint32_t>& text,
                                            const CTextParams& params) const {
  int w, h;
  font.Measure(text.data(), (int)text.size(), &w, &h);
  const int width = (int)std::min<uint32_t>(params.width, INT32_MAX);
  if (w <= width) return text;
  int ew, eh;
  font.Measure(kEllipsis, 3, &ew, &eh);
  uint32_t maxLines = params.maxLines ? params.maxLines : 100;
  auto cut = [&](std::vector<uint32_t>& buf, size_t from) {
    int at = font.FindBreak(buf.data() + from, (int)(buf.size() - from), width - ew, 0, false);
    buf.resize(from + at);
    buf.insert(buf.end(), kEllipsis, kEllipsis + 3);
  };
  std::vector<uint32_t> buf = text;
  if (params.wrapMode == 1 && maxLines >= 2) {
    size_t pos = 0;
    uint32_t lines = 1;
    while (pos < buf.size()) {
      int at = font.FindBreak(buf.data() + pos, (int)(buf.size() - pos), width, 8, true);
      if ((size_t)at >= buf.size() - pos) break;
      size_t b = pos + at;
      if (IsBlank(buf[b])) {
        buf[b] = kLineFeed;
        size_t e = b + 1;
        while (e < buf.size() && IsBlank(buf[e])) e++;
        buf.erase(buf.begin() + b + 1, buf.begin() + e);
      } else {
        // Every line keeps at least one character, so the wrapping ends.
        if (at == 0) b++;
        if (b >= buf.size()) break;
        buf.insert(buf.begin() + b, kLineFeed);
      }
      pos = b + 1;
      if (++lines >= maxLines) {
        font.Measure(buf.data() + pos, (int)(buf.size() - pos), &w, &h);
        if (w > width) cut(buf, pos);
        break;
      }
    }
    return buf;
  }
  cut(buf, 0);
  return buf;
}

CGLDIB* CQVFontServer::RenderTextTexture(const CQVString& text, CTextParams* params) {
  CGLServices* gl = GetGLServices();
  if (!params) return nullptr;
  const CQVFont* font = FontOfSize((int)std::min<uint32_t>(params->size, INT32_MAX));
  if (!font) return nullptr;
  std::vector<uint32_t> chars = LayOut(*font, ToChars(text), *params);
  int w, h;
  font->Measure(chars.data(), (int)chars.size(), &w, &h);
  if (w < 1 || h < 1) return nullptr;
  int64_t stride = ((int64_t)w + 2 + 3) & ~3, rows = (int64_t)h + 1;
  if (stride > kMaxSide || rows > kMaxSide || !gl) return nullptr;
  // Up to kMaxSide squared from the controller's text: a block the heap
  // refuses draws no text rather than ending the program.
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[(size_t)(stride * rows)]());
  if (!bits) {
    Trace("bitmap font text of %d x %d: no memory", (int)stride, (int)rows);
    return nullptr;
  }
  bool several = std::find(chars.begin(), chars.end(), kLineFeed) != chars.end() ||
                 std::find(chars.begin(), chars.end(), kReturn) != chars.end();
  int line = 0;
  size_t start = 0;
  for (size_t i = 0; i <= chars.size(); i++) {
    if (i < chars.size() && chars[i] != kLineFeed && chars[i] != kReturn) continue;
    const uint32_t* p = chars.data() + start;
    int n = (int)(i - start), lw, lh;
    font->Measure(p, n, &lw, &lh);
    // Centred in the used width, the part that is shown (the rounded row
    // is wider).
    int x = several && !(params->flags & CTextParams::TEXT_LEFT) ? w / 2 - lw / 2 : 0;
    font->DrawLine(p, n, x, line * (int)font->GetHeight(), bits.get(), (int)stride, (int)rows);
    line++;
    start = i + 1;
  }
  CGLTextureBlock block;
  block.pixels = bits.get();
  block.bytesPerPixel = 1;
  block.stride = (int)stride;
  block.rows = (int)rows;
  block.usedWidth = w;
  block.usedHeight = h;
  block.centre = h / 2;
  block.flags = 1;
  return gl->MakeBlockTexture(block);
}
