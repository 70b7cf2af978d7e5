// CQVString: the client's one string class. A string holds either 8-bit
// characters (ISO 8859-1) or wide characters (32-bit wchar_t) and converts
// between the two in place on demand, so reading a string can change its
// type. Empty strings share two static cells and never allocate. No string
// holds more than 20000 bytes including its terminator (widening is the one
// path that may exceed it).
//
// Locking: none. A string is a plain value; a string shared between threads
// is guarded by its owner's lock. The shared empty cells are only ever read
// (a write into an empty string's buffer writes a zero terminator at most).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef OVRA_TCHAR_WIDE
#error "OVRA_TCHAR_WIDE must be defined by the build (1: wide programs, 0: 8-bit finder library)"
#endif

// The platform character type: wide in the programs, 8-bit in the finder
// library. QVT("text") makes a literal of that type.
#if OVRA_TCHAR_WIDE
typedef wchar_t QVTCHAR;
#define QVT(x) L##x
#else
typedef char QVTCHAR;
#define QVT(x) x
#endif

class CQVString {
 public:
  // Character type of a string's contents. The values are fixed: code
  // outside this class stores and tests them as 1 = 8-bit, 0 = wide.
  enum CQVSTRING_TYPE : int32_t {
    TYPE_WCHAR = 0,  // wide characters
    TYPE_CHAR = 1,   // 8-bit characters
#if OVRA_TCHAR_WIDE
    TYPE_TCHAR = TYPE_WCHAR,
#else
    TYPE_TCHAR = TYPE_CHAR,
#endif
  };

  // Largest byte size (terminator included) of any string built here, and
  // the character counts that fit it.
  static constexpr int kMaxSize = 20000;
  static constexpr int kMaxChars = kMaxSize - 1;       // 8-bit: 19999
  static constexpr int kMaxWChars = kMaxSize / 4 - 1;  // wide: 4999

  // --- Construction ---------------------------------------------------------
  CQVString();  // empty, platform character type
  explicit CQVString(CQVSTRING_TYPE type);
  CQVString(const CQVString& other);
  CQVString(const char* text);
  CQVString(const wchar_t* text);
  CQVString(const char* a, const char* b);
  CQVString(const wchar_t* a, const wchar_t* b);
  explicit CQVString(int value);
  explicit CQVString(double value);
  virtual ~CQVString();

  // --- Assignment and appending ---------------------------------------------
  CQVString& operator=(const CQVString& other);
  CQVString& operator=(const char* text);
  CQVString& operator=(const wchar_t* text);
  CQVString& operator+=(const char* text);
  CQVString& operator+=(const wchar_t* text);
  CQVString& operator+=(char c);
  CQVString& operator+=(wchar_t c);

  // Sets type and contents from size bytes at src (terminator included).
  // 1 on success; 0 (string empty, of the requested type) for size 0, size
  // above 20000 or a null source.
  int Init(CQVSTRING_TYPE type, int size, const void* src);
  // Sets type and allocates size bytes whose contents the caller fills
  // through GetBuffer/ReleaseBuffer. 0 (string empty) for size 0 or > 20000.
  int Init(CQVSTRING_TYPE type, int size);
  void Empty();
  CQVSTRING_TYPE Type() const {
    return m_type;
  }
  int GetLength() const;

  // --- Conversion (in place) --------------------------------------------------
  // Narrowing: 0 (string unchanged, still wide) when a character is above 254.
  int ConvertTochar();
  // As ConvertTochar, but only characters of 256 and above are refused.
  int ConvertTo8Bit();
  // Widening: always succeeds, each byte becomes the character of that code.
  int ConvertTowchar_t();
  int ConvertToTCHAR();
  // Narrows and returns the 8-bit text; "" (string stays wide) when narrowing
  // fails.
  operator char*();
  // Widens and returns the wide text.
  operator wchar_t*();
  // Wide character at index 0..length of a wide string. Any other call gets a
  // reference to a scratch cell so nothing outside the buffer is touched.
  wchar_t& operator[](int index);

  // --- Direct buffer access ---------------------------------------------------
  // Writable buffer of the current type with room for n characters and a
  // terminator; null when that would exceed 20000 bytes (string unchanged).
  void* GetBuffer(int n);
  // Narrow first; null when narrowing fails or the size limit is hit.
  virtual char* GetBufferCHAR(int n);
  wchar_t* GetBufferWCHAR(int n);
  QVTCHAR* GetBufferTCHAR(int n);
  // Ends direct writing: 0 empties the string, -1 takes the length up to the
  // first terminator within the writable area, larger lengths are cut to fit.
  void ReleaseBuffer(int length);
  void ReleaseBufferCHAR(int length);

  // --- Formatting ---------------------------------------------------------------
  // 8-bit printf into an 8-bit string; characters produced, or 0 (empty).
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Wide printf into a wide string. Every "%s" conversion (flags, width and
  // precision included) takes a wide text, as "%ls" does.
  int Format(const wchar_t* format, ...);

  // --- Searching (character indexes, -1 when not found) ----------------------
  int Find(int ch, int start = 0);
  int Find(const char* text, int start = 0);
  // Searching for '/' first turns every backslash into '/' (narrowing).
  int ReverseFind(int ch);

  // --- Substrings (new strings; the source is not changed) -------------------
  CQVString Left(int n) const;
  CQVString Right(int n) const;
  CQVString Mid(int start, int count) const;

  // --- Trimming (in place) ------------------------------------------------------
  void TrimLeft(const char* set);
  void TrimLeft(const wchar_t* set);
  void TrimRight(const char* set);
  void TrimRight(const wchar_t* set);

  // --- Replacing and removing (in place) -------------------------------------
  void Replace(char oldCh, char newCh);
  void Strip(char ch);
  void ReplaceString(const char* oldText, const char* newText);
  void ReplaceString(const wchar_t* oldText, const wchar_t* newText);
  void CopyFrom(const char* begin, const char* end);
  void CopyFrom(const wchar_t* begin, const wchar_t* end);
  void CopyFrom(CQVString* other);
  void Reverse();

  // --- Case and filtering (in place, type kept) ------------------------------
  void MakeUpper();
  void MakeUpperFormat();
  void MakeLower();
  void MakeAlphaNumeric();
  void ConvertRTL();
  int IsNumeric() const;
  static int IsNumeric(wchar_t c);

  // --- Comparison (<0, 0, >0; code order, no locale) -------------------------
  int Compare(const CQVString& other) const;
  int Compare(const char* text) const;
  int Compare(const wchar_t* text) const;
  int IsEqualTo(const CQVString& other) const;
  // ASCII case-insensitive; narrows this string in place.
  int CompareNoCase(const CQVString& other);
  int CompareNoCase(const char* text);
  int CompareNoCase(const wchar_t* text);

  // --- Decoding and UTF-8 -------------------------------------------------------
  // Decodes %XX, %uXXXX and (mode bit 0 clear) '+' into a wide string.
  void URLDecode(int mode);
  // Encodes the contents as UTF-8 into an 8-bit string.
  void ASCIIToUTF8();
  // Decodes 8-bit UTF-8 contents into a wide string.
  void UTF8ToASCII();

  // --- Storage helpers ----------------------------------------------------------
  static char* m_pNULL;
  static wchar_t* m_pWNULL;
  static bool IsNULL(const void* p);
  // n bytes rounded up to 16.
  static void* Alloc(int n);
  // n characters, n * 4 bytes rounded up to 16.
  static wchar_t* WAlloc(int n);
  static void Free(void* p);

 private:
  // Releases a non-shared buffer and points at the shared cell of `type`.
  void SetEmpty(CQVSTRING_TYPE type);
  // Takes ownership of a heap buffer holding size bytes of contents.
  void Adopt(CQVSTRING_TYPE type, void* buffer, uint32_t size);
  // Copies size bytes from src (which may lie in this string's own buffer)
  // without the size limit; the last character is forced to a terminator.
  // 0 (string unchanged) when memory runs out.
  int SetContents(CQVSTRING_TYPE type, uint32_t size, const void* src);
  char* CharPtr() const {
    return static_cast<char*>(m_pBuffer);
  }
  wchar_t* WcharPtr() const {
    return static_cast<wchar_t*>(m_pBuffer);
  }
  // Characters (terminator included) that m_nSize covers.
  int CapacityChars() const;
  // Appends len characters of `type` (the string already has that type);
  // 0 (unchanged) above the size limit.
  int AppendUnits(CQVSTRING_TYPE type, const void* text, size_t len);
  // Shortens the contents in place to `count` characters from `from`.
  void KeepRange(int from, int count);
  // Narrows unless a character is above maxChar.
  int Narrow(int maxChar);

  CQVSTRING_TYPE m_type;
  void* m_pBuffer;   // never null, always terminated
  uint32_t m_nSize;  // bytes of the contents including the terminator
  // Bytes known to be allocated behind m_pBuffer (0 for the shared empty
  // cells): appends grow it geometrically, so building a text by appending
  // does not reallocate for every piece.
  uint32_t m_nAlloc = 0;
};

// A fixed 8-bit text; the group names the text's family and does not change
// the result.
class CQVXString : public CQVString {
 public:
  CQVXString(const char* text, const char* group);
};
