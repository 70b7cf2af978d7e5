#include "util/base64.h"

#include <cstring>
#include <new>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xfe;
constexpr uint8_t kPad = 0xff;

struct DecodeTable {
  uint8_t value[256];
  DecodeTable() {
    std::memset(value, kNotInAlphabet, sizeof value);
    // Bytes with the top bit set decode like their 7-bit counterparts.
    for (int i = 0; i < 64; i++) {
      value[(uint8_t)kAlphabet[i]] = (uint8_t)i;
      value[(uint8_t)kAlphabet[i] + 128] = (uint8_t)i;
    }
    value[(uint8_t)'='] = value[(uint8_t)'=' + 128] = kPad;
  }
};

const DecodeTable& Table() {
  static const DecodeTable table;
  return table;
}

// Makes room for more than n elements (so the contents stay zero-terminated),
// in steps of 4096, then zeroes the whole buffer and the length.
template <class T>
int Reserve(T*& buffer, uint32_t& capacity, uint32_t& length, uint32_t n) {
  length = 0;
  if (n > Base64Coder::kMaxInput * 2u) return 0;
  if (buffer == nullptr || capacity <= n) {
    uint32_t size = (n / 4096 + 1) * 4096;
    T* fresh = new (std::nothrow) T[size];
    delete[] buffer;
    buffer = fresh;
    capacity = fresh ? size : 0;
    if (!fresh) return 0;
  }
  std::memset(buffer, 0, capacity);
  return 1;
}

// True when [p, p + n) overlaps the buffer: Reserve would clear or free it
// before the copy, as in Decode(GetEncoded()).
bool Overlaps(const void* p, uint32_t n, const void* buffer, uint32_t capacity) {
  uintptr_t a = (uintptr_t)p, b = (uintptr_t)buffer;
  return buffer && n && a < b + capacity && b < a + n;
}

// Runs set(source) on a private copy of source when it overlaps buffer.
template <class T, class F>
int WithSafeSource(const T* source, uint32_t n, const void* buffer, uint32_t capacity, F set) {
  if (!Overlaps(source, n, buffer, capacity)) return set(source);
  T* copy = new (std::nothrow) T[n];
  if (!copy) return 0;
  std::memcpy(copy, source, n);
  int ok = set(copy);
  delete[] copy;
  return ok;
}

}  // namespace

Base64Coder::Base64Coder()
    : m_decoded(nullptr),
      m_encoded(nullptr),
      m_decodedCapacity(0),
      m_encodedCapacity(0),
      m_decodedLength(0),
      m_encodedLength(0) {}

Base64Coder::~Base64Coder() {
  delete[] m_decoded;
  delete[] m_encoded;
}

int Base64Coder::Encode(const uint8_t* bytes, uint32_t length) {
  if ((bytes == nullptr && length) || length > kMaxInput || !SetDecoded(bytes, length) ||
      !ReserveEncoded((length + 2) / 3 * 4)) {
    m_decodedLength = m_encodedLength = 0;
    return 0;
  }
  Group group;
  for (uint32_t i = 0; i < length; i += 3) {
    uint32_t count = length - i < 3 ? length - i : 3;
    std::memset(&group, 0, sizeof group);
    std::memcpy(group.data, m_decoded + i, count);
    group.count = (uint8_t)count;
    EncodeGroup(group, m_encoded + m_encodedLength);
    m_encodedLength += 4;
  }
  return 1;
}

int Base64Coder::Decode(const char* text, uint32_t length) {
  const DecodeTable& table = Table();
  if ((text == nullptr && length) || length > kMaxInput || !SetEncoded(text, length) ||
      !ReserveDecoded((m_encodedLength + 3) / 4 * 3)) {
    m_decodedLength = m_encodedLength = 0;
    return 0;
  }
  Group group;
  for (uint32_t i = 0; i < m_encodedLength; i += 4) {
    uint32_t chars = m_encodedLength - i < 4 ? m_encodedLength - i : 4;
    for (uint32_t k = 0; k < 4; k++)
      group.data[k] = k < chars ? table.value[(uint8_t)m_encoded[i + k]] : kPad;
    group.count = (uint8_t)chars;
    uint8_t* out = m_decoded + m_decodedLength;
    int got = DecodeGroup(group, out);
    // A short last group carries fewer bits than its padding would claim.
    if (got > (int)chars - 1) got = (int)chars - 1;
    if (got < 0) got = 0;
    // Bytes the group does not encode are cleared so the text stays terminated.
    std::memset(out + got, 0, (size_t)(3 - got));
    m_decodedLength += (uint32_t)got;
  }
  return 1;
}

int Base64Coder::Encode(const char* text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  return n > kMaxInput ? 0 : Encode(reinterpret_cast<const uint8_t*>(text), (uint32_t)n);
}

int Base64Coder::Decode(const char* text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  return n > kMaxInput ? 0 : Decode(text, (uint32_t)n);
}

const char* Base64Coder::GetDecoded() {
  return m_decoded ? reinterpret_cast<const char*>(m_decoded) : "";
}

const char* Base64Coder::GetEncoded() {
  return m_encoded ? m_encoded : "";
}

int Base64Coder::ReserveEncoded(uint32_t n) {
  return Reserve(m_encoded, m_encodedCapacity, m_encodedLength, n);
}

int Base64Coder::ReserveDecoded(uint32_t n) {
  return Reserve(m_decoded, m_decodedCapacity, m_decodedLength, n);
}

int Base64Coder::SetEncoded(const char* text, uint32_t length) {
  if (text == nullptr && length) return 0;
  return WithSafeSource(text, length, m_encoded, m_encodedCapacity, [&](const char* src) {
    if (!ReserveEncoded(length)) return 0;
    for (uint32_t i = 0; i < length; i++)
      if (!IsSkippedChar(src[i])) m_encoded[m_encodedLength++] = src[i];
    return 1;
  });
}

int Base64Coder::SetDecoded(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr && length) return 0;
  return WithSafeSource(bytes, length, m_decoded, m_decodedCapacity, [&](const uint8_t* src) {
    if (!ReserveDecoded(length)) return 0;
    if (length) std::memcpy(m_decoded, src, length);
    m_decodedLength = length;
    return 1;
  });
}

void Base64Coder::EncodeGroup(const Group& group, char* output) {
  uint8_t values[4];
  SplitGroup(group.data, values);
  for (int k = 0; k < 4; k++) output[k] = kAlphabet[values[k]];
  if (group.count < 3) output[3] = '=';
  if (group.count < 2) output[2] = '=';
}

int Base64Coder::DecodeGroup(const Group& group, uint8_t* output) {
  uint8_t values[4] = {group.data[0], group.data[1], group.data[2], group.data[3]};
  int count = values[2] == kPad ? 1 : values[3] == kPad ? 2 : 3;
  // Padding in the last two places stands for zero bits.
  for (int k = 2; k < 4; k++)
    if (values[k] == kPad) values[k] = 0;
  JoinGroup(output, values);
  return count;
}

void Base64Coder::SplitGroup(const uint8_t* bytes, uint8_t* values) {
  values[0] = bytes[0] >> 2;
  values[1] = (uint8_t)(((bytes[0] & 3) << 4) | (bytes[1] >> 4));
  values[2] = (uint8_t)(((bytes[1] & 15) << 2) | (bytes[2] >> 6));
  values[3] = bytes[2] & 63;
}

void Base64Coder::JoinGroup(uint8_t* bytes, const uint8_t* values) {
  // Only the low six bits count: a byte outside the alphabet (0xfe) acts as 62.
  uint8_t v[4];
  for (int k = 0; k < 4; k++) v[k] = values[k] & 63;
  bytes[0] = (uint8_t)((v[0] << 2) | (v[1] >> 4));
  bytes[1] = (uint8_t)((v[1] << 4) | (v[2] >> 2));
  bytes[2] = (uint8_t)((v[2] << 6) | v[3]);
}

bool Base64Coder::IsSkippedChar(char c) {
  return (c >= 7 && c <= 13) || c == ' ';
}
