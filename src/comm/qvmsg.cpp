#include "comm/qvmsg.h"

#include <cstdlib>
#include <cstring>

#include "util/qvdiag.h"
#include "util/qvrect.h"
#include "util/qvtime.h"

namespace {

// Little-endian stores and loads of the wire values, independent of the host.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

uint32_t Pad4(uint32_t n) {
  return (n + 3u) & ~3u;
}

// Growth beyond this would overflow the capacity arithmetic; no frame the
// link accepts comes near it.
constexpr uint32_t kMaxReserve = 0x7FFF0000u;

}  // namespace

CQVMSG::CQVMSG(uint16_t handle, uint16_t msgId, uint32_t length, uint32_t flag)
    : m_handle(handle),
      m_msgId(msgId),
      m_length(0),
      m_flag(flag),
      m_buffer(nullptr),
      m_capacity(0),
      m_position(0),
      m_owns(1),
      m_error(0),
      m_relayMark(0) {
  if (length <= kMaxLength && Reserve(length)) {
    m_length = length;
    WriteHeader();
  }
}

CQVMSG::CQVMSG(uint32_t owns)
    : m_handle(0xFFFF),
      m_msgId(0xFFFF),
      m_length(0),
      m_flag(0),
      m_buffer(nullptr),
      m_capacity(0),
      m_position(0),
      m_owns(owns ? 1 : 0),
      m_error(0),
      m_relayMark(0) {}

CQVMSG::CQVMSG(const QVMSG_HEADER* frame)
    : m_handle(0xFFFF),
      m_msgId(0xFFFF),
      m_length(0),
      m_flag(1),
      m_buffer(nullptr),
      m_capacity(0),
      m_position(0),
      m_owns(0),
      m_error(0),
      m_relayMark(0) {
  if (!frame) return;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(frame);
  uint32_t length = Get32(raw + 4);
  if (length > kMaxLength) return;
  m_handle = Get16(raw);
  m_msgId = Get16(raw + 2);
  m_length = length;
  // The frame belongs to the receiver's buffer; this message only reads it.
  m_buffer = const_cast<uint8_t*>(raw);
  m_capacity = length + kHeaderSize;
}

CQVMSG::CQVMSG(const CQVMSG& other)
    : m_handle(other.m_handle),
      m_msgId(other.m_msgId),
      m_length(0),
      m_flag(other.m_flag),
      m_buffer(nullptr),
      m_capacity(0),
      m_position(0),
      m_owns(1),
      m_error(0),
      m_relayMark(other.m_relayMark) {
  CopyFrom(other);
}

CQVMSG::~CQVMSG() {
  if (m_owns) free(m_buffer);
}

void CQVMSG::CopyFrom(const CQVMSG& other) {
  if (Reserve(other.m_length)) {
    if (other.m_length) memcpy(Payload(), other.Payload(), other.m_length);
    m_length = other.m_length;
    WriteHeader();
  }
}

CQVMSG* CQVMSG::Clone() const {
  CQVMSG* copy = new CQVMSG(*this);
  copy->m_flag = 1;
  return copy;
}

CQVMSG* CQVMSG::CloneRemainder() const {
  uint32_t rest = Remaining();
  CQVMSG* copy = new CQVMSG(m_handle, m_msgId, rest, 1);
  if (rest) memcpy(copy->Payload(), Payload() + m_position, rest);
  copy->m_relayMark = m_relayMark;
  return copy;
}

CQVMSG* CQVMSG::CloneGrow(uint32_t extra) const {
  CQVMSG* copy = new CQVMSG(*this);
  copy->m_flag = 1;
  if (extra && copy->Reserve(m_length + extra)) {
    memset(copy->Payload() + m_length, 0, extra);
    copy->m_length = m_length + extra;
    copy->WriteHeader();
  }
  return copy;
}

int CQVMSG::CopyWire(const QVMSG_HEADER* frame) {
  return SetFromWire(frame);
}

int CQVMSG::SetFromWire(const QVMSG_HEADER* frame) {
  if (!frame || !m_owns) return 0;
  CQVMSG wrapped(frame);
  if (!wrapped.m_buffer) return 0;
  m_handle = wrapped.m_handle;
  m_msgId = wrapped.m_msgId;
  m_length = 0;
  m_position = 0;
  m_error = 0;
  CopyFrom(wrapped);
  return m_length == wrapped.m_length;
}

void CQVMSG::Reset(uint16_t msgId, uint32_t capacity, uint32_t flag) {
  m_msgId = msgId;
  m_flag = flag;
  m_length = 0;
  m_position = 0;
  m_error = 0;
  if (m_owns) Reserve(capacity);
  if (m_buffer) WriteHeader();
}

// --- Header -------------------------------------------------------------------

void CQVMSG::WriteHeader() {
  Put16(m_buffer, m_handle);
  Put16(m_buffer + 2, m_msgId);
  Put32(m_buffer + 4, m_length);
}

void CQVMSG::SetHandle(uint16_t handle) {
  if (!m_buffer) return;
  m_handle = handle;
  Put16(m_buffer, handle);
}

void CQVMSG::SetMsgId(uint16_t msgId) {
  if (!m_buffer) return;
  m_msgId = msgId;
  Put16(m_buffer + 2, msgId);
}

void CQVMSG::SetLength(uint32_t length) {
  // The length never covers bytes the buffer does not hold.
  if (!m_buffer || length + static_cast<uint64_t>(kHeaderSize) > m_capacity) {
    if (!m_owns || length > kMaxLength || !Reserve(length)) return;
  }
  m_length = length;
  WriteHeader();
}

const uint8_t* CQVMSG::GetWire() {
  if (m_buffer) {
    WriteHeader();
    return m_buffer;
  }
  Put16(m_headerOnly, m_handle);
  Put16(m_headerOnly + 2, m_msgId);
  Put32(m_headerOnly + 4, m_length);
  return m_headerOnly;
}

const uint8_t* CQVMSG::GetPayload() const {
  return m_buffer ? Payload() : nullptr;
}

const uint8_t* CQVMSG::GetReadPtr() const {
  return m_buffer ? Payload() + m_position : nullptr;
}

void CQVMSG::Skip(uint32_t n) {
  m_position += n < Remaining() ? n : Remaining();
}

int CQVMSG::IsEqual(const CQVMSG& other) const {
  if (m_msgId != other.m_msgId || m_length != other.m_length) return 0;
  return m_length == 0 || memcmp(Payload(), other.Payload(), m_length) == 0;
}

// --- Writing ------------------------------------------------------------------

int CQVMSG::Reserve(uint32_t n) {
  if (m_buffer && n + static_cast<uint64_t>(kHeaderSize) <= m_capacity) return 1;
  if (!m_owns) {
    // A wrapped frame lies in the receiver's buffer and must not grow.
    AssertFailed("COMMON/QV_COMM/qvmsg", __LINE__, 1);
    return 0;
  }
  if (n > kMaxReserve) return 0;
  uint32_t capacity = (n + 4104u) & ~4095u;
  uint8_t* grown = static_cast<uint8_t*>(realloc(m_buffer, capacity));
  if (!grown) return 0;
  // Bytes not yet written read 0xFF, so nothing of the heap reaches the wire.
  memset(grown + (m_buffer ? m_capacity : 0), 0xFF, capacity - (m_buffer ? m_capacity : 0));
  bool fresh = m_buffer == nullptr;
  m_buffer = grown;
  m_capacity = capacity;
  if (fresh) WriteHeader();
  return 1;
}

uint8_t* CQVMSG::WriteSpace(uint32_t n) {
  if (!m_owns) {
    AssertFailed("COMMON/QV_COMM/qvmsg", __LINE__, 1);
    return nullptr;
  }
  uint64_t end = static_cast<uint64_t>(m_position) + n;
  if (end > kMaxReserve || !Reserve(static_cast<uint32_t>(end))) return nullptr;
  return Payload() + m_position;
}

void CQVMSG::EndWrite(uint32_t n) {
  m_position += n;
  m_length = m_position;
}

int CQVMSG::WriteInt(uint32_t v) {
  uint8_t* p = WriteSpace(4);
  if (!p) return 0;
  Put32(p, v);
  EndWrite(4);
  return 1;
}

int CQVMSG::WriteShort(uint16_t v) {
  uint8_t* p = WriteSpace(2);
  if (!p) return 0;
  Put16(p, v);
  EndWrite(2);
  return 1;
}

int CQVMSG::WriteByte(uint8_t v) {
  uint8_t* p = WriteSpace(1);
  if (!p) return 0;
  *p = v;
  EndWrite(1);
  return 1;
}

int CQVMSG::WriteDouble(double v) {
  uint8_t* p = WriteSpace(8);
  if (!p) return 0;
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  Put64(p, bits);
  EndWrite(8);
  return 1;
}

int CQVMSG::WriteString(const CQVString& text) {
  // Reading the characters may convert a string in place, so work on a copy.
  CQVString copy(text);
  uint32_t chars = static_cast<uint32_t>(copy.GetLength());
  bool wide = copy.Type() == CQVString::TYPE_WCHAR;
  uint32_t bytes = wide ? chars * 2 : chars;
  uint32_t padded = Pad4(bytes);
  uint8_t* p = WriteSpace(4 + padded);
  if (!p) return 0;
  Put32(p, wide ? (bytes | 0x80000000u) : bytes);
  if (wide) {
    const wchar_t* w = copy;  // already wide: no conversion
    for (uint32_t i = 0; i < chars; i++) Put16(p + 4 + 2 * i, static_cast<uint16_t>(w[i]));
  } else if (chars) {
    const char* c = copy;  // already 8-bit: no conversion
    memcpy(p + 4, c, chars);
  }
  memset(p + 4 + bytes, 0, padded - bytes);
  EndWrite(4 + padded);
  return 1;
}

int CQVMSG::WriteData(const void* data, uint32_t n) {
  if (n && !data) return 0;
  uint32_t padded = Pad4(n);
  if (padded < n) return 0;
  uint8_t* p = WriteSpace(padded);
  if (!p) return 0;
  if (n) memcpy(p, data, n);
  memset(p + n, 0, padded - n);
  EndWrite(padded);
  return 1;
}

int CQVMSG::WriteRaw(const void* data, uint32_t n) {
  if (n && !data) return 0;
  uint8_t* p = WriteSpace(n);
  if (!p) return 0;
  if (n) memcpy(p, data, n);
  EndWrite(n);
  return 1;
}

int CQVMSG::WriteColor3B(uint32_t color) {
  uint8_t* p = WriteSpace(3);
  if (!p) return 0;
  p[0] = static_cast<uint8_t>(color);
  p[1] = static_cast<uint8_t>(color >> 8);
  p[2] = static_cast<uint8_t>(color >> 16);
  EndWrite(3);
  return 1;
}

int CQVMSG::WriteWords(const uint32_t* values, int count, int width) {
  uint8_t* p = WriteSpace(static_cast<uint32_t>(count * width));
  if (!p) return 0;
  for (int i = 0; i < count; i++) {
    if (width == 2) {
      Put16(p + 2 * i, static_cast<uint16_t>(values[i]));
    } else {
      Put32(p + 4 * i, values[i]);
    }
  }
  EndWrite(static_cast<uint32_t>(count * width));
  return 1;
}

int CQVMSG::WriteColor(uint32_t color) {
  const uint32_t rgb[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
  return WriteWords(rgb, 3, 4);
}

int CQVMSG::WriteColorRGBA(uint32_t color) {
  const uint32_t rgba[4] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24};
  return WriteWords(rgba, 4, 2) ? static_cast<int>(m_length) : 0;
}

int CQVMSG::WriteRect(int left, int top, int right, int bottom) {
  // Sizes wrap like the 32-bit arithmetic of the format, without overflow.
  const uint32_t fields[4] = {static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                              static_cast<uint32_t>(right) - static_cast<uint32_t>(left) + 1u,
                              static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top) + 1u};
  return WriteWords(fields, 4, 4);
}

int CQVMSG::WriteTime(const CQVTime& time) {
  const uint32_t fields[8] = {
      static_cast<uint32_t>(time.Year()),      static_cast<uint32_t>(time.Month()),
      static_cast<uint32_t>(time.DayOfWeek()), static_cast<uint32_t>(time.Day()),
      static_cast<uint32_t>(time.Hour()),      static_cast<uint32_t>(time.Minute()),
      static_cast<uint32_t>(time.Second()),    static_cast<uint32_t>(time.MSecond())};
  return WriteWords(fields, 8, 2);
}

int CQVMSG::WriteRect4D(const CQVRect& rect) {
  const uint32_t fields[4] = {static_cast<uint32_t>(rect.x), static_cast<uint32_t>(rect.y),
                              static_cast<uint32_t>(rect.width),
                              static_cast<uint32_t>(rect.height)};
  return WriteWords(fields, 4, 4);
}

int CQVMSG::WriteRect4W(const CQVRect& rect) {
  const uint32_t fields[4] = {static_cast<uint32_t>(rect.x), static_cast<uint32_t>(rect.y),
                              static_cast<uint32_t>(rect.width),
                              static_cast<uint32_t>(rect.height)};
  return WriteWords(fields, 4, 2);
}

// --- Reading ------------------------------------------------------------------

int CQVMSG::Take(void* out, uint32_t n) {
  if (n > Remaining()) {
    m_error = 1;
    return 0;
  }
  if (out && n) memcpy(out, Payload() + m_position, n);
  m_position += n;
  return 1;
}

int CQVMSG::ReadInt(uint32_t* out) {
  uint8_t b[4];
  if (!Take(b, 4)) return 0;
  if (out) *out = Get32(b);
  return 1;
}

int CQVMSG::ReadShort(uint16_t* out) {
  uint8_t b[2];
  if (!Take(b, 2)) return 0;
  if (out) *out = Get16(b);
  return 1;
}

int CQVMSG::ReadByte(uint8_t* out) {
  uint8_t b;
  if (!Take(&b, 1)) return 0;
  if (out) *out = b;
  return 1;
}

int CQVMSG::ReadUChar(uint8_t* out) {
  return ReadByte(out);
}

int CQVMSG::ReadChar(char* out) {
  uint8_t b;
  if (!ReadByte(&b)) return 0;
  if (out) *out = static_cast<char>(b);
  return 1;
}

int CQVMSG::ReadUInt64(uint64_t* out) {
  uint8_t b[8];
  if (!Take(b, 8)) return 0;
  if (out) *out = Get64(b);
  return 1;
}

int CQVMSG::ReadInt64(int64_t* out) {
  uint64_t v;
  if (!ReadUInt64(&v)) return 0;
  if (out) *out = static_cast<int64_t>(v);
  return 1;
}

int32_t CQVMSG::GetInt() {
  return static_cast<int32_t>(GetDWord());
}

uint32_t CQVMSG::GetDWord() {
  uint32_t v = 0;
  return ReadInt(&v) ? v : 0;
}

uint32_t CQVMSG::GetLong() {
  return GetDWord();
}

int16_t CQVMSG::GetShort() {
  return static_cast<int16_t>(GetWord());
}

uint16_t CQVMSG::GetWord() {
  uint16_t v = 0;
  return ReadShort(&v) ? v : 0;
}

uint8_t CQVMSG::GetByte() {
  uint8_t v = 0;
  return ReadByte(&v) ? v : 0;
}

int CQVMSG::GetBool() {
  return GetByte() & 1;
}

double CQVMSG::GetDouble() {
  uint64_t bits = 0;
  if (!ReadUInt64(&bits)) return 0.0;
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

uint64_t CQVMSG::GetUInt64() {
  uint64_t v = 0;
  return ReadUInt64(&v) ? v : 0;
}

int CQVMSG::ReadString(CQVString& out) {
  if (m_error) return 0;
  m_error = 1;
  uint32_t word;
  if (!ReadInt(&word)) return 0;
  uint32_t bytes = word & 0x7FFFFFFFu;
  bool wide = (word & 0x80000000u) != 0;
  if (bytes > Remaining()) return 0;
  const uint8_t* src = Payload() + m_position;
  uint32_t chars = wide ? bytes / 2 : bytes;
  // Past the text the field may lack its padding at the very end of a
  // payload; the position never goes beyond the payload.
  uint32_t padded = Pad4(bytes);
  uint32_t advance = padded < Remaining() ? padded : Remaining();
  bool fits = bytes != 0 && bytes <= kMaxStringBytes &&
              (!wide || chars <= static_cast<uint32_t>(CQVString::kMaxWChars));
  if (!fits) {
    // Empty, or too long for a string: skipped, and not an error.
    out = CQVString(out.Type());
  } else if (wide) {
    CQVString text(CQVString::TYPE_WCHAR);
    wchar_t* w = static_cast<wchar_t*>(text.GetBuffer(static_cast<int>(chars)));
    if (w) {
      for (uint32_t i = 0; i < chars; i++) w[i] = static_cast<wchar_t>(Get16(src + 2 * i));
      text.ReleaseBuffer(static_cast<int>(chars));
    }
    out = text;
  } else {
    CQVString text(CQVString::TYPE_CHAR);
    char* c = static_cast<char*>(text.GetBuffer(static_cast<int>(chars)));
    if (c) {
      memcpy(c, src, chars);
      text.ReleaseBuffer(static_cast<int>(chars));
    }
    out = text;
  }
  m_position += advance;
  m_error = 0;
  return 1;
}

CQVString CQVMSG::GetString() {
  CQVString text;
  if (!ReadString(text)) return CQVString();
  return text;
}

int CQVMSG::ReadWString(wchar_t** array, uint32_t* count) {
  CQVString text(CQVString::TYPE_WCHAR);
  if (!ReadString(text)) return 0;
  uint32_t n = static_cast<uint32_t>(text.GetLength());
  const wchar_t* w = text;  // widens an 8-bit field
  if (array) {
    delete[] * array;
    *array = new wchar_t[n + 1];
    memcpy(*array, w, n * sizeof(wchar_t));
    (*array)[n] = 0;
  }
  if (count) *count = n;
  return 1;
}

int CQVMSG::ReadData(void* out, uint32_t n) {
  if (!Take(out, n)) return 0;
  uint32_t pad = Pad4(n) - n;
  m_position += pad < Remaining() ? pad : Remaining();
  return 1;
}

uint32_t CQVMSG::GetColor3B() {
  if (m_error) return 0;
  uint32_t r = GetByte(), g = GetByte(), b = GetByte();
  return r | (g << 8) | (b << 16);
}

int CQVMSG::ReadColor(uint32_t* out) {
  if (m_error) return 0;
  uint32_t c[3] = {0, 0, 0};
  int ok = ReadInt(&c[0]) && ReadInt(&c[1]) && ReadInt(&c[2]);
  if (!ok) return 0;
  if (out) *out = c[0] | (c[1] << 8) | (c[2] << 16);
  return 1;
}

uint32_t CQVMSG::GetColorRGBA() {
  uint32_t color = 0;
  for (int i = 0; i < 4; i++) color |= static_cast<uint32_t>(GetWord() & 0xFF) << (8 * i);
  return color;
}

CDXYRect CQVMSG::GetDXYRect() {
  int x = GetInt(), y = GetInt(), dx = GetInt(), dy = GetInt();
  return CDXYRect(x, y, dx, dy);
}

CDXYRect CQVMSG::GetDXYRect16() {
  int x = GetShort(), y = GetShort(), dx = GetShort(), dy = GetShort();
  return CDXYRect(x, y, dx, dy);
}

int CQVMSG::ReadRect(int out[4]) {
  if (m_error) return 0;
  uint32_t v[4] = {0, 0, 0, 0};
  int ok = ReadInt(&v[0]) && ReadInt(&v[1]) && ReadInt(&v[2]) && ReadInt(&v[3]);
  if (!ok) return 0;
  if (out) {
    out[0] = static_cast<int>(v[0]);
    out[1] = static_cast<int>(v[1]);
    out[2] = static_cast<int>(v[0] + v[2] - 1u);
    out[3] = static_cast<int>(v[1] + v[3] - 1u);
  }
  return 1;
}
