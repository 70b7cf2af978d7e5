// Base64 coder (RFC 4648 alphabet, "=" padding, no line breaks).
//
// Every step is virtual so a subclass can change one. An instance belongs to
// one thread; the shared decode table is built once (thread-safe static
// initialisation) and only read afterwards.
#pragma once

#include <cstdint>

class Base64Coder {
 public:
  // Four data bytes (or 6-bit values) and how many of the bytes are real.
  struct Group {
    uint8_t data[4];
    uint8_t count;
  };

  // Longest input Encode or Decode accepts: keeps every buffer size in 32 bits.
  static constexpr uint32_t kMaxInput = 0x3fffffff;

  Base64Coder();
  virtual ~Base64Coder();
  Base64Coder(const Base64Coder&) = delete;
  Base64Coder& operator=(const Base64Coder&) = delete;

  // Both return 1, or 0 (with empty results) for a null input, an input over
  // kMaxInput or no memory.
  virtual int Encode(const uint8_t* bytes, uint32_t length);
  // Lenient: skipped characters (IsSkippedChar) are dropped, any other byte
  // outside the alphabet decodes as its table value's low six bits.
  virtual int Decode(const char* text, uint32_t length);
  virtual int Encode(const char* text);
  virtual int Decode(const char* text);
  // The decoded bytes (zero-terminated), or "" when there are none.
  virtual const char* GetDecoded();
  // The encoded text (zero-terminated), or "" when there is none.
  virtual const char* GetEncoded();
  virtual int ReserveEncoded(uint32_t n);
  virtual int ReserveDecoded(uint32_t n);
  virtual int SetEncoded(const char* text, uint32_t length);
  virtual int SetDecoded(const uint8_t* bytes, uint32_t length);
  // Writes four characters for the group's bytes, "=" past its count.
  virtual void EncodeGroup(const Group& group, char* output);
  // group holds four decode-table values; writes three bytes and returns how
  // many of them the group really encodes.
  virtual int DecodeGroup(const Group& group, uint8_t* output);
  virtual void SplitGroup(const uint8_t* bytes, uint8_t* values);
  virtual void JoinGroup(uint8_t* bytes, const uint8_t* values);
  virtual bool IsSkippedChar(char c);

  uint32_t GetDecodedLength() const { return m_decodedLength; }
  uint32_t GetEncodedLength() const { return m_encodedLength; }

 private:
  uint8_t* m_decoded;
  char* m_encoded;
  uint32_t m_decodedCapacity;
  uint32_t m_encodedCapacity;
  uint32_t m_decodedLength;
  uint32_t m_encodedLength;
};
