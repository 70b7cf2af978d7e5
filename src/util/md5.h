// MD5 message digest (RFC 1321).
//
// The object keeps both the raw digest and its text form inside itself, so
// callers get pointers into the object and allocate nothing. A context belongs
// to one thread at a time; it holds no lock.
#pragma once

#include <cstddef>
#include <cstdint>

class CMD5 {
 public:
  CMD5();

  // Starts a new digest; a context may be reused after init.
  void init();
  // Adds bytes; ignored once the context is finalised.
  void update(const uint8_t* input, size_t length);
  // Appends the padding and the bit count and stores the digest; nothing when
  // already finalised.
  void finalize();
  // The 16 digest bytes (zeros before finalize).
  const uint8_t* raw_digest() const { return m_digest; }
  // 32 lower-case hexadecimal digits after finalize, "" before.
  const char* hex_digest();

 private:
  void transform(const uint8_t block[64]);
  static void encode(uint8_t* output, const uint32_t* input, size_t length);
  static void decode(uint32_t* output, const uint8_t* input, size_t length);

  char m_hex[33];
  uint32_t m_state[4];
  uint32_t m_count[2];  // bit count, low word first
  uint8_t m_buffer[64];
  uint8_t m_digest[16];
  uint8_t m_finalized;
};
