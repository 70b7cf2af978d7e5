// Rijndael block cipher: 16-, 24- or 32-byte keys and blocks, in electronic
// codebook, cipher-block chaining and full-block cipher feedback modes. With
// 16-byte blocks it is AES.
//
// An instance belongs to one thread at a time; it holds no lock. The running
// chain of the CBC and CFB modes carries over from one call to the next until
// the next MakeKey.
#pragma once

#include <cstddef>
#include <cstdint>

class CQVString;

class CQVCode {
 public:
  enum { kModeECB = 0, kModeCBC = 1, kModeCFB = 2 };
  enum { kMaxRounds = 14, kMaxWords = 8, kMaxBlock = 32 };

  CQVCode();
  virtual ~CQVCode();
  CQVCode(const CQVCode&) = delete;
  CQVCode& operator=(const CQVCode&) = delete;

  // keyLength and blockSize are 16, 24 or 32. chain (blockSize bytes; null
  // means zeros) becomes the first and the running chain block. On failure the
  // object is left without a key, so nothing is ever encrypted with a stale or
  // unset key.
  int MakeKey(const uint8_t* key, const uint8_t* chain, uint32_t keyLength, uint32_t blockSize);

  // One block of the configured size, no chaining. 0 (out untouched) while no
  // key is ready.
  int EncryptBlock(const uint8_t* in, uint8_t* out);
  int DecryptBlock(const uint8_t* in, uint8_t* out);
  // The same, for a configured block size of 16 only (0 otherwise).
  int EncryptBlock16(const uint8_t* in, uint8_t* out);
  int DecryptBlock16(const uint8_t* in, uint8_t* out);

  // n bytes, a non-zero multiple of the block size; mode kModeECB, kModeCBC or
  // kModeCFB (any other value works as ECB). in and out may be the same buffer.
  int Encrypt(const uint8_t* in, uint8_t* out, size_t n, int mode);
  int Decrypt(const uint8_t* in, uint8_t* out, size_t n, int mode);

 private:
  template <int Nb, bool Inverse>
  void Transform(const uint8_t* in, uint8_t* out) const;
  // The configured block size's path.
  template <bool Inverse>
  void TransformAny(const uint8_t* in, uint8_t* out) const;
  void Clear();

  uint32_t m_keyReady;
  uint32_t m_encKeys[kMaxRounds + 1][kMaxWords];
  uint32_t m_decKeys[kMaxRounds + 1][kMaxWords];
  uint32_t m_keyLength;
  uint32_t m_blockSize;
  uint32_t m_rounds;
  uint8_t m_firstChain[kMaxBlock];
  uint8_t m_chain[kMaxBlock];
};

// Converts text to 8-bit characters in place and returns a new array (free it
// with delete[]) holding the text followed by pad bytes, its size the text
// length rounded up to a multiple of 16, at least 16; the size is stored in
// *size. Returns null (size 0) when the text cannot be narrowed: such a
// password must fail rather than turn into an all-pad key.
uint8_t* PadToBlock(CQVString& text, uint32_t* size, uint8_t pad);

// Reads text two characters at a time as hexadecimal bytes into out, at most
// outSize bytes. Returns the number of bytes written; stops at the first pair
// that is not two hexadecimal digits, and ignores a lone last character.
uint32_t HexStringToBytes(const CQVString& text, uint8_t* out, uint32_t outSize);
