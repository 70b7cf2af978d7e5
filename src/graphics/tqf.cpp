// TQF decoder and encoder. The header's 16-bit sizes are checked before the
// palette is copied; every code and operand read is checked against the end
// of the block, and every pixel write against the last row.
#include "graphics/tqf.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <new>

namespace {

uint32_t U16(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

// Nibbles of the code stream, high nibble first; positions are counted in
// nibbles from the start of the stream.
class CNibbleReader {
 public:
  CNibbleReader(const uint8_t* data, size_t bytes) : m_data(data), m_end(bytes * 2) {}
  // Reads `count` nibbles as one value, most significant first; false when
  // they would pass the end of the block.
  bool Read(int count, uint32_t& value) {
    if (m_end - m_pos < (size_t)count) return false;
    uint32_t v = 0;
    for (int i = 0; i < count; i++, m_pos++) {
      uint8_t b = m_data[m_pos >> 1];
      v = v << 4 | ((m_pos & 1) ? (b & 0x0F) : (b >> 4));
    }
    value = v;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_end;
  size_t m_pos = 0;
};

// Paints pixels left to right, rows running on into each other.
class CTQFPainter {
 public:
  CTQFPainter(uint32_t* pixels, int stride, int width, int height)
      : m_pixels(pixels), m_stride(stride), m_width(width), m_height(height) {}

  bool Run(uint32_t value, uint32_t count) {
    while (count > 0) {
      if (m_y >= m_height) return false;
      uint32_t n = std::min<uint32_t>(count, (uint32_t)(m_width - m_x));
      uint32_t* p = m_pixels + (ptrdiff_t)m_y * m_stride + m_x;
      for (uint32_t i = 0; i < n; i++) p[i] = value;
      count -= n;
      Advance((int)n);
    }
    return true;
  }

  bool One(uint32_t value) {
    if (m_y >= m_height) return false;
    m_pixels[(ptrdiff_t)m_y * m_stride + m_x] = value;
    Advance(1);
    return true;
  }

 private:
  void Advance(int n) {
    m_x += n;
    if (m_x == m_width) {
      m_x = 0;
      m_y++;
    }
  }

  uint32_t* m_pixels;
  int m_stride, m_width, m_height;
  int m_x = 0, m_y = 0;
};

// Operand widths (in nibbles) of codes 0..4: count, index.
const int kRunWidths[5][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 3}};

int DecodeStream(CNibbleReader& in, CTQFPainter& out, const uint32_t* palette, uint32_t n) {
  uint32_t base = 0;
  for (;;) {
    uint32_t code, count, index;
    if (!in.Read(1, code)) return 0;
    if (code <= 4) {
      if (!in.Read(kRunWidths[code][0], count) || !in.Read(kRunWidths[code][1], index)) return 0;
      if (index >= n || !out.Run(palette[index], count)) return 0;
      continue;
    }
    if (code >= 12) {
      if (code == 15) return 1;
      if (code == 12) {
        base = 0;
      } else if (!in.Read(code == 13 ? 2 : 3, base)) {
        return 0;
      }
      continue;
    }
    // Literals: codes 5..8 carry one or two indexes, 9..11 a counted group.
    int digits = (code == 5 || code == 6 || code == 9) ? 1 : 2;
    if (code <= 8) {
      count = (code == 6 || code == 8) ? 2 : 1;
    } else if (!in.Read(code == 11 ? 2 : 1, count)) {
      return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
      if (!in.Read(digits, index)) return 0;
      uint32_t entry = (index + base) & 0xFFFF;
      if (entry >= n || !out.One(palette[entry])) return 0;
    }
  }
}

}  // namespace

int TQFGetSize(const uint8_t* block, size_t length, int* width, int* height) {
  if (block == nullptr || length < 4) return 0;
  *width = (int)U16(block);
  *height = (int)U16(block + 2);
  return 1;
}

int TQFDecode(uint32_t* pixels, int stride, const uint8_t* block, size_t length) {
  if (pixels == nullptr || block == nullptr || length < 8) return 0;
  const int width = (int)U16(block), height = (int)U16(block + 2);
  if (width < 1 || width > TQF_MAX_SIDE || height < 1 || height > TQF_MAX_SIDE || width > stride)
    return 0;
  // The palette is addressed with 16-bit offsets in the format, so a count
  // whose palette ends past byte 65535 is refused instead of wrapping.
  const uint32_t n = U16(block + 6);
  const size_t start = 8 + 4 * (size_t)n;
  if (n > TQF_MAX_PALETTE || start > length) return 0;
  uint32_t* palette = new (std::nothrow) uint32_t[n ? n : 1];
  if (palette == nullptr) return 0;
  memcpy(palette, block + 8, 4 * (size_t)n);
  CNibbleReader in(block + start, length - start);
  CTQFPainter out(pixels, stride, width, height);
  const int ok = DecodeStream(in, out, palette, n);
  delete[] palette;
  return ok;
}

// ---------------------------------------------------------------------------
// Encoder

namespace {

class CNibbleWriter {
 public:
  explicit CNibbleWriter(std::vector<uint8_t>& out) : m_out(out) {}
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      uint8_t nib = (value >> (4 * i)) & 0x0F;
      if (m_half) {
        m_out.back() |= nib;
      } else {
        m_out.push_back((uint8_t)(nib << 4));
      }
      m_half = !m_half;
    }
  }

 private:
  std::vector<uint8_t>& m_out;
  bool m_half = false;
};

// Highest palette index a literal reaches: 12-bit base plus 8-bit index.
constexpr uint32_t kMaxLiteralEntry = 4095 + 255;

class CTQFEncoder {
 public:
  explicit CTQFEncoder(CNibbleWriter& w) : m_w(w) {}

  void Run(uint32_t index, uint32_t count) {
    Flush();
    if (count <= 15) {
      int code = index <= 15 ? 0 : (index <= 255 ? 1 : 2);
      m_w.Put(code, 1);
      m_w.Put(count, 1);
      m_w.Put(index, code + 1);
    } else {
      int code = index <= 15 ? 3 : 4;
      m_w.Put(code, 1);
      m_w.Put(count, 2);
      m_w.Put(index, code == 3 ? 1 : 3);
    }
  }

  // Single pixels are gathered into literal groups that share one base.
  void Literal(uint32_t index) {
    if (index < m_base || index - m_base > 255 || m_group.size() == 255) {
      Flush();
      if (index < m_base || index - m_base > 255) SetBase(index);
    }
    m_group.push_back(index - m_base);
  }

  void Flush() {
    size_t n = m_group.size();
    if (n == 0) return;
    bool small = std::all_of(m_group.begin(), m_group.end(), [](uint32_t v) { return v <= 15; });
    int digits = small ? 1 : 2;
    if (n <= 2) {
      m_w.Put(small ? (n == 1 ? 5 : 6) : (n == 1 ? 7 : 8), 1);
    } else if (n <= 15) {
      m_w.Put(small ? 9 : 10, 1);
      m_w.Put((uint32_t)n, 1);
    } else {
      m_w.Put(11, 1);
      m_w.Put((uint32_t)n, 2);
      digits = 2;
    }
    for (uint32_t v : m_group) m_w.Put(v, digits);
    m_group.clear();
  }

 private:
  void SetBase(uint32_t index) {
    uint32_t base = index > 4095 ? 4095 : index & ~0xFFu;
    if (base == 0) {
      m_w.Put(12, 1);
    } else if (base <= 255) {
      m_w.Put(13, 1);
      m_w.Put(base, 2);
    } else {
      m_w.Put(14, 1);
      m_w.Put(base, 3);
    }
    m_base = base;
  }

  CNibbleWriter& m_w;
  uint32_t m_base = 0;
  std::vector<uint32_t> m_group;
};

}  // namespace

int TQFEncode(const uint32_t* pixels, int width, int height, int stride, int options,
              std::vector<uint8_t>& out) {
  out.clear();
  if (pixels == nullptr || width < 1 || width > TQF_MAX_SIDE || height < 1 ||
      height > TQF_MAX_SIDE || stride < width)
    return 0;
  // Runs of equal pixels across row ends, at most 255 long.
  std::vector<uint32_t> runValue;
  std::vector<uint32_t> runs;  // lengths
  for (int y = 0; y < height; y++) {
    const uint32_t* row = pixels + (ptrdiff_t)y * stride;
    for (int x = 0; x < width; x++) {
      uint32_t v = row[x];
      if ((options & TQF_ENCODE_CLEAR_TRANSPARENT) && (v >> 24) == 0) v = 0;
      if (!runs.empty() && runValue.back() == v && runs.back() < 255) {
        runs.back()++;
      } else {
        runValue.push_back(v);
        runs.push_back(1);
      }
    }
  }
  // Palette: most runs first, ties in order of first appearance.
  std::map<uint32_t, std::pair<size_t, size_t>> uses;  // colour -> (runs, first run)
  for (size_t i = 0; i < runs.size(); i++) {
    auto it = uses.find(runValue[i]);
    if (it == uses.end()) {
      uses.emplace(runValue[i], std::make_pair(1, i));
    } else {
      it->second.first++;
    }
  }
  if (uses.size() > kMaxLiteralEntry + 1) return 0;
  std::vector<std::pair<uint32_t, std::pair<size_t, size_t>>> order(uses.begin(), uses.end());
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second.first != b.second.first) return a.second.first > b.second.first;
    return a.second.second < b.second.second;
  });
  std::map<uint32_t, uint32_t> indexOf;
  for (size_t i = 0; i < order.size(); i++) indexOf[order[i].first] = (uint32_t)i;

  const uint32_t header[4] = {(uint32_t)width, (uint32_t)height, 1, (uint32_t)order.size()};
  for (uint32_t v : header) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
  }
  for (const auto& e : order) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(e.first >> (8 * i)));
  }
  CNibbleWriter w(out);
  CTQFEncoder enc(w);
  for (size_t i = 0; i < runs.size(); i++) {
    const uint32_t index = indexOf[runValue[i]];
    if (runs[i] >= 2 && index <= 4095) {
      enc.Run(index, runs[i]);
    } else {
      for (uint32_t k = 0; k < runs[i]; k++) enc.Literal(index);
    }
  }
  enc.Flush();
  w.Put(15, 1);
  return 1;
}
