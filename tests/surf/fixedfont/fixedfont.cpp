#include "fixedfont.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "graphics/dibdc.h"
#include "graphics/gldeletes.h"
#include "graphics/glservices.h"

namespace surftest {

namespace {

constexpr int kMaxSide = 4096;

bool IsBreak(uint32_t c) {
  return c == 10 || c == 13;
}

}  // namespace

int CFixedFontServer::Advance(int size) const {
  return std::max(1, size * m_percent / 100);
}

int CFixedFontServer::CountLines(int size, int lineSize, int width, int maxLines,
                                 const CQVString& text) {
  CTextParams p;
  p.size = (uint32_t)size;
  p.width = (uint32_t)std::max(width, 0);
  p.wrapMode = 1;
  p.maxLines = (uint32_t)maxLines;
  Coverage c;
  if (!Lay(ToChars(text), p, &c)) return 1;
  return c.height / std::max(size, 1);
}

uint64_t CFixedFontServer::GetTextExtent(int size, int lineSize, const uint32_t* chars, int count,
                                         int mode, int flags, int scale, int* halfHeight) {
  ++extents;
  measured += std::max(count, 0);
  if (refuse || size < 1 || size > kMaxSide || count < 0) return 0;
  if (halfHeight) *halfHeight = size / 2;
  return (uint64_t)(uint32_t)size << 32 | (uint32_t)Width(size, count);
}

void CFixedFontServer::GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count,
                                       int mode, int flags, std::vector<int32_t>* out) {
  ++prefixCalls;
  measured += std::max(count, 0);
  out->assign(count > 0 ? (size_t)count + 1 : 1, 0);
  if (refuse || size < 1 || size > kMaxSide) return;
  for (int n = 1; n <= count; n++) (*out)[n] = Width(size, n);
}

int CFixedFontServer::CharsThatFit(int size, const uint32_t* chars, int count, int width) {
  measured += std::max(count, 0);
  if (size < 1 || size > kMaxSide || width < 0) return 0;
  return std::min(count, width / Advance(size));
}

bool CFixedFontServer::Lay(const std::vector<uint32_t>& chars, const CTextParams& params,
                           Coverage* out) const {
  int size = (int)params.size;
  if (chars.empty() || size < 1 || size > kMaxSide) return false;
  int adv = Advance(size);
  // Lines: breaks end a line; wrap mode 1 also ends one at the box width.
  std::vector<std::vector<uint32_t>> lines(1);
  int perLine = params.wrapMode == 1
                    ? std::max(1, (int)std::min<uint32_t>(params.width, kMaxSide) / adv)
                    : INT32_MAX;
  uint32_t maxLines = params.maxLines ? params.maxLines : 100;
  for (uint32_t c : chars) {
    if (IsBreak(c) && params.wrapMode == 1) {
      lines.emplace_back();
      continue;
    }
    if ((int)lines.back().size() >= perLine) lines.emplace_back();
    lines.back().push_back(c);
  }
  if (lines.size() > maxLines) lines.resize(maxLines);
  size_t widest = 0;
  for (auto& l : lines) widest = std::max(widest, l.size());
  int64_t w = (int64_t)widest * adv, h = (int64_t)lines.size() * size;
  if (w < 1 || w > kMaxSide || h > kMaxSide) return false;
  out->width = (int)w;
  out->height = (int)h;
  out->stride = ((int)w + 3) & ~3;
  out->rows = (int)h;
  out->pixels.assign((size_t)out->stride * out->rows, 0);
  for (size_t li = 0; li < lines.size(); li++) {
    int lineW = (int)lines[li].size() * adv, x0 = 0;
    if (params.flags & CTextParams::TEXT_CENTER) x0 = ((int)w - lineW) / 2;
    if (params.flags & CTextParams::TEXT_RIGHT) x0 = (int)w - lineW;
    for (size_t i = 0; i < lines[li].size(); i++) {
      if (lines[li][i] == ' ') continue;
      for (int y = 0; y < size; y++)
        memset(&out->pixels[(size_t)(li * size + y) * out->stride + x0 + i * adv], 255, adv);
    }
  }
  return true;
}

CGLDIB* CFixedFontServer::RenderTextTexture(const CQVString& text, CTextParams* params) {
  ++renders;
  if (params) lastParams = *params;
  Coverage c;
  CGLServices* gl = GetGLServices();
  if (!params || refuse || !gl || !Lay(ToChars(text), *params, &c)) {
    // A handed-over texture is the server's from here on.
    if (params && params->reuseTexture != CGLTextureBlock::kNoTexture)
      CGLDeleteQueues::DeleteTexture(params->reuseTexture);
    return nullptr;
  }
  params->textWidth = (uint32_t)c.width;
  params->textHeight = (uint32_t)c.height;
  params->width = std::max(params->width, (uint32_t)c.width);
  if (params->outputOptions & 1) {
    if (params->reuseTexture != CGLTextureBlock::kNoTexture)
      CGLDeleteQueues::DeleteTexture(params->reuseTexture);
    uint8_t* bits = new uint8_t[c.pixels.size()];
    memcpy(bits, c.pixels.data(), c.pixels.size());
    return gl->MakeMemoryDIB(c.width, c.height, c.stride, c.rows, bits);
  }
  CGLTextureBlock block;
  block.pixels = c.pixels.data();
  block.stride = c.stride;
  block.rows = c.rows;
  block.usedWidth = c.width;
  block.usedHeight = c.height;
  block.centre = (int)params->size / 2;
  block.reuseTexture = params->reuseTexture;
  block.reuseWidth = (int)std::min<uint32_t>(params->textureWidth, INT32_MAX);
  block.reuseHeight = (int)std::min<uint32_t>(params->textureHeight, INT32_MAX);
  block.mayReuse = (params->options & 1) != 0;
  return gl->MakeBlockTexture(block);
}

int CFixedFontServer::DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y,
                                   CQVDibDC* dc, uint32_t colour) {
  ++draws;
  Coverage c;
  if (!params || !dc || refuse || !Lay(ToChars(text), *params, &c)) return 0;
  // As the real servers: full coverage takes the colour at alpha 255 (the
  // colour's top byte is not read).
  const uint32_t a = 255, r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  for (int row = 0; row < c.height; row++)
    for (int col = 0; col < c.width; col++) {
      if (!c.pixels[(size_t)row * c.stride + col]) continue;
      int px = x + col, py = y + row;
      if (px < 0 || py < 0 || px >= dc->GetWidth() || py >= dc->GetRowCount()) continue;
      *dc->GetPixelAddress(px, py) = a << 24 | b << 16 | g << 8 | r;
    }
  return 1;
}

}  // namespace surftest
