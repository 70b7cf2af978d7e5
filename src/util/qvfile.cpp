#include "util/qvfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "util/qvdiag.h"
#include "util/qvhelpers.h"
#include "util/qvtime.h"

namespace {

void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// One little-endian integer; `value` changes only when all its bytes arrived.
template <class T>
int ReadLE(CQVFile& f, T& value) {
  uint8_t b[sizeof(T)];
  if (!f.Read(b, sizeof b)) return 0;
  value = (T)GetLE(b, sizeof b);
  return 1;
}

template <class T>
int WriteLE(CQVFile& f, T value) {
  uint8_t b[sizeof(T)];
  PutLE(b, (std::make_unsigned_t<T>)value, sizeof b);
  return f.WriteBytes(b, sizeof b);
}

}  // namespace

CQVFile::CQVFile(const CQVString& path) : CQVFile(path, kDefaultBufferSize) {}

CQVFile::CQVFile(const CQVString& path, int bufferSize)
    : m_path(path),
      m_pStream(nullptr),
      m_nStatLoaded(0),
      m_pBuffer(nullptr),
      m_nBufferSize(bufferSize > 0 ? bufferSize : kDefaultBufferSize),
      m_nCount(0),
      m_nBufPos(0),
      m_nMode(MODE_CLOSED) {
  QV_ASSERT(bufferSize > 0);
  memset(&m_stat, 0, sizeof m_stat);
  FixPath(m_path);
}

CQVFile::~CQVFile() {
  if (m_pStream) Close();
  delete[] m_pBuffer;
}

int CQVFile::HasReadPastEnd() const {
  return 0;
}

int CQVFile::IsComplete() const {
  return 1;
}

uint32_t CQVFile::GetSize() {
  struct stat st;
  const char* path = m_path;
  if (stat(path, &st) != 0) {
    printf("Bad stat on file %s\n", path);
    return 0;
  }
  return (uint32_t)st.st_size;
}

int CQVFile::Open(int mode) {
  if (m_pStream) Close();
  int flags;
  const char* fmode;
  switch (mode) {
    case MODE_READ:
      flags = O_RDONLY;
      fmode = "r";
      break;
    case MODE_WRITE:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      fmode = "wb";
      break;
    case MODE_APPEND:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      fmode = "a";
      break;
    default:
      return 0;
  }
  // Files the client creates are private to the user (0600), whatever the umask.
  return Attach(open((const char*)m_path, flags | O_CLOEXEC, 0600), mode, fmode);
}

int CQVFile::CreateBeside(const CQVString& target) {
  if (m_pStream) Close();
  CQVString copy(target);
  if (copy.GetLength() == 0 || !copy.ConvertTochar()) return 0;
  std::string tmpl = std::string(static_cast<const char*>(copy)) + ".part-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  // A fresh 0600 file: mkostemp never reuses a name, so nothing planted
  // beside the target (a link, another user's file) is followed or written.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  m_path = CQVString(name.data());
  if (!Attach(fd, MODE_WRITE, "wb")) {
    unlink(name.data());
    return 0;
  }
  return 1;
}

int CQVFile::Attach(int fd, int mode, const char* fmode) {
  FILE* stream = fd >= 0 ? fdopen(fd, fmode) : nullptr;
  if (fd >= 0 && !stream) close(fd);
  if (stream && !m_pBuffer) {
    m_pBuffer = new (std::nothrow) uint8_t[m_nBufferSize];
    if (!m_pBuffer) {
      fclose(stream);
      stream = nullptr;
    }
  }
  if (!stream) {
    m_nMode = MODE_CLOSED;
    return 0;
  }
  // Our buffer is the only one on the way out, so a failed write shows at the
  // Write or FlushBuffer that made it, not later in fclose.
  if (mode != MODE_READ) setvbuf(stream, nullptr, _IONBF, 0);
  m_pStream = stream;
  m_nMode = mode;
  m_nCount = 0;
  m_nBufPos = 0;
  return 1;
}

int CQVFile::Close() {
  int ok = 1;
  if (m_pStream) {
    if (!FlushBuffer()) ok = 0;
    // A write error stdio met on the way (its own buffer included) surfaces here.
    if (ferror(m_pStream)) ok = 0;
    if (fclose(m_pStream) != 0) ok = 0;
    m_pStream = nullptr;
  }
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_nCount = 0;
  m_nBufPos = 0;
  m_nMode = MODE_CLOSED;
  return ok;
}

int CQVFile::FlushBuffer() {
  if (m_nCount < 1) return 1;
  if (!m_pBuffer) return 0;
  if (m_nMode == MODE_READ || !m_pStream) {
    m_nCount = 0;
    m_nBufPos = 0;
    return m_nMode == MODE_READ;
  }
  size_t done = fwrite(m_pBuffer, 1, (size_t)m_nCount, m_pStream);
  if (done == (size_t)m_nCount) {
    m_nCount = 0;
    return 1;
  }
  // Keep what did not reach the stream: the caller learns of the failure and
  // nothing is silently lost.
  memmove(m_pBuffer, m_pBuffer + done, (size_t)m_nCount - done);
  m_nCount -= (int32_t)done;
  return 0;
}

int CQVFile::Flush() {
  if (!FlushBuffer()) return 0;
  return !m_pStream || fflush(m_pStream) == 0;
}

int CQVFile::Write(const void* buffer, uint32_t n) {
  // A file open for reading holds file data in its buffer; writing there would
  // read back as file contents.
  if (!m_pBuffer || !m_pStream || (m_nMode != MODE_WRITE && m_nMode != MODE_APPEND)) return 0;
  if (n == 0) return 1;
  if ((int64_t)m_nCount + n >= m_nBufferSize) {
    if (!FlushBuffer()) return 0;
    if (n > (uint32_t)m_nBufferSize) return fwrite(buffer, 1, n, m_pStream) == n;
  }
  memcpy(m_pBuffer + m_nCount, buffer, n);
  m_nCount += (int32_t)n;
  return 1;
}

int CQVFile::Read(void* buffer, uint32_t n) {
  if (!m_pBuffer || !m_pStream || m_nMode != MODE_READ) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t held = (uint32_t)(m_nCount - m_nBufPos);
  uint32_t take = held < n ? held : n;
  if (take > 0) {
    memcpy(out, m_pBuffer + m_nBufPos, take);
    m_nBufPos += (int32_t)take;
  }
  uint32_t rest = n - take;
  return rest == 0 || fread(out + take, 1, rest, m_pStream) == rest;
}

int CQVFile::ReadBuffered(void* buffer, uint32_t n) {
  if (!m_pBuffer || !m_pStream || m_nMode != MODE_READ) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    if (m_nBufPos >= m_nCount) {
      if (n > (uint32_t)m_nBufferSize) {
        m_nCount = 0;
        m_nBufPos = 0;
        return fread(out, 1, n, m_pStream) == n;
      }
      size_t got = fread(m_pBuffer, 1, (size_t)m_nBufferSize, m_pStream);
      m_nCount = (int32_t)got;
      m_nBufPos = 0;
      if (got == 0) return 0;
    }
    uint32_t avail = (uint32_t)(m_nCount - m_nBufPos);
    uint32_t take = avail < n ? avail : n;
    memcpy(out, m_pBuffer + m_nBufPos, take);
    m_nBufPos += (int32_t)take;
    out += take;
    n -= take;
  }
  return 1;
}

int CQVFile::IsOpen() const {
  return m_pStream != nullptr;
}

long CQVFile::GetPosition() const {
  if (!m_pStream) return 0;
  long pos = ftell(m_pStream);
  if (pos < 0) return pos;
  if (m_nMode == MODE_READ) return pos - m_nCount + m_nBufPos;
  return pos + m_nCount;
}

int CQVFile::SeekStream(long offset, int whence) {
  long logical = GetPosition();
  m_nCount = 0;
  m_nBufPos = 0;
  if (fseek(m_pStream, offset, whence) == 0) return 1;
  // Dropping the buffer moved the stream's idea of the position; put it back.
  if (logical >= 0) fseek(m_pStream, logical, SEEK_SET);
  return 0;
}

long CQVFile::Seek(long offset, int whence) {
  // Not open is a failure, never the 0 that means success.
  if (!m_pStream) return -1;
  if (m_nMode != MODE_READ) {
    if (!FlushBuffer()) return -1;
  } else {
    long held = m_nCount - m_nBufPos;
    long pos = GetPosition();
    if (whence == SEEK_CUR && offset == 0) return 0;
    if (whence == SEEK_CUR && offset > 0 && offset < held) {
      m_nBufPos += (int32_t)offset;
      return 0;
    }
    if (whence == SEEK_SET && offset > pos && offset - pos < held) {
      m_nBufPos += (int32_t)(offset - pos);
      return 0;
    }
  }
  if (whence == SEEK_CUR) {
    if (__builtin_add_overflow(offset, GetPosition(), &offset)) return -1;
    whence = SEEK_SET;
  }
  return SeekStream(offset, whence) ? 0 : -1;
}

long CQVFile::SeekPosition(long offset, int whence) {
  if (!m_pStream) return 0;
  Seek(offset, whence);
  return GetPosition();
}

int CQVFile::Exists() {
  int fd = open((const char*)m_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int CQVFile::LoadStat() {
  if (m_nStatLoaded) return 1;
  int rc = m_pStream ? fstat(fileno(m_pStream), &m_stat) : stat((const char*)m_path, &m_stat);
  if (rc != 0) {
    memset(&m_stat, 0, sizeof m_stat);
    return 0;
  }
  m_nStatLoaded = 1;
  return 1;
}

CQVTime CQVFile::GetModifiedTime() {
  LoadStat();
  CQVTime t;
  t = (long)m_stat.st_mtime;
  return t;
}

CQVTime CQVFile::GetAccessTime() {
  LoadStat();
  CQVTime t;
  t = (long)m_stat.st_atime;
  return t;
}

uint32_t CQVFile::GetChecksum() {
  if (!m_pStream && !Open(MODE_READ)) return 0;
  uint32_t sum = 0;
  std::vector<uint8_t> piece(10000);
  if (m_nMode == MODE_READ) {
    if (Seek(0, SEEK_SET) != 0) return 0;
    size_t got;
    while ((got = fread(piece.data(), 1, piece.size(), m_pStream)) > 0)
      for (size_t i = 0; i < got; i++) sum += piece[i];
    Seek(0, SEEK_SET);
    return sum;
  }
  // Open for writing: sum what is on disk once the pending bytes are there.
  if (!Flush()) return 0;
  FILE* f = fopen((const char*)m_path, "re");
  if (!f) return 0;
  size_t got;
  while ((got = fread(piece.data(), 1, piece.size(), f)) > 0)
    for (size_t i = 0; i < got; i++) sum += piece[i];
  fclose(f);
  return sum;
}

int CQVFile::GetFileType() {
  std::string path = (const char*)m_path;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return 0;
  std::string ext = path.substr(dot + 1);
  if (ext.size() >= 4) ext.resize(3);
  static const char* const kTypes[] = {"JPG", "HTM", "AU", "EXE", "GIF", "APK", "BIN"};
  for (int i = 0; i < 7; i++)
    if (strcasecmp(ext.c_str(), kTypes[i]) == 0) return i + 1;
  return 0;
}

int CQVFile::SetBufferSize(int n) {
  if (n < 1) return 0;
  if (m_pBuffer) {
    if (m_nCount > n) return 0;
    uint8_t* fresh = new (std::nothrow) uint8_t[n];
    if (!fresh) return 0;
    if (m_nCount > 0) memcpy(fresh, m_pBuffer, (size_t)m_nCount);
    delete[] m_pBuffer;
    m_pBuffer = fresh;
  }
  m_nBufferSize = n;
  return 1;
}

int CQVFile::GetFileNo() const {
  return m_pStream ? fileno(m_pStream) : -1;
}

int CQVFile::FindByte(uint8_t byte, uint32_t* distance) {
  uint32_t consumed = 0;
  if (distance) *distance = 0;
  if (!m_pBuffer || !m_pStream || m_nMode != MODE_READ) return 0;
  for (;;) {
    if (m_nBufPos >= m_nCount) {
      size_t got = fread(m_pBuffer, 1, (size_t)m_nBufferSize, m_pStream);
      m_nCount = (int32_t)got;
      m_nBufPos = 0;
      if (got == 0) return 0;
    }
    const uint8_t* start = m_pBuffer + m_nBufPos;
    size_t avail = (size_t)(m_nCount - m_nBufPos);
    const uint8_t* hit = static_cast<const uint8_t*>(memchr(start, byte, avail));
    size_t step = hit ? (size_t)(hit - start) + 1 : avail;
    m_nBufPos += (int32_t)step;
    consumed += (uint32_t)step;
    if (distance) *distance = consumed;
    if (hit) return 1;
  }
}

static int CompareDates(const CQVTime& a, int year, int month, int day, int hour, int minute) {
  const int lhs[] = {a.Year(), a.Month(), a.Day(), a.Hour(), a.Minute()};
  const int rhs[] = {year, month, day, hour, minute};
  for (int i = 0; i < 5; i++)
    if (lhs[i] != rhs[i]) return lhs[i] < rhs[i] ? -1 : 1;
  return 0;
}

int CQVFile::IsEarlier(const CQVTime& a, int year, int month, int day, int hour, int minute) {
  return CompareDates(a, year, month, day, hour, minute) < 0;
}

int CQVFile::IsEarlier(const CQVTime& a, const CQVTime& b) {
  return IsEarlier(a, b.Year(), b.Month(), b.Day(), b.Hour(), b.Minute());
}

int CQVFile::IsLater(const CQVTime& a, int year, int month, int day, int hour, int minute) {
  return CompareDates(a, year, month, day, hour, minute) > 0;
}

int CQVFile::IsLater(const CQVTime& a, const CQVTime& b) {
  return IsLater(a, b.Year(), b.Month(), b.Day(), b.Hour(), b.Minute());
}

// --- Typed records -------------------------------------------------------------

int CQVFile::WriteRaw(const void* data, uint32_t n) {
  return IsOpen() && Write(data, n);
}

int CQVFile::ReadChar(char& value) {
  return Read(&value, 1);
}

int CQVFile::ReadByte(uint8_t& value) {
  return ReadLE(*this, value);
}

int CQVFile::ReadShort(int16_t& value) {
  return ReadLE(*this, value);
}

int CQVFile::ReadWord(uint16_t& value) {
  return ReadLE(*this, value);
}

int CQVFile::ReadInt(int32_t& value) {
  return ReadLE(*this, value);
}

int CQVFile::ReadDWord(uint32_t& value) {
  return ReadLE(*this, value);
}

int CQVFile::ReadLong(int32_t& value) {
  return ReadInt(value);
}

int CQVFile::ReadDouble(double& value) {
  uint8_t b[8];
  if (!Read(b, 8)) return 0;
  uint64_t bits = GetLE(b, 8);
  memcpy(&value, &bits, sizeof value);
  return 1;
}

int CQVFile::Read4Words(uint16_t& a, uint16_t& b, uint16_t& c, uint16_t& d) {
  return ReadWord(a) && ReadWord(b) && ReadWord(c) && ReadWord(d);
}

int CQVFile::WriteChar(char value) {
  return WriteRaw(&value, 1);
}

int CQVFile::WriteByte(uint8_t value) {
  return WriteLE(*this, value);
}

int CQVFile::WriteShort(int16_t value) {
  return WriteLE(*this, value);
}

int CQVFile::WriteWord(uint16_t value) {
  return WriteLE(*this, value);
}

int CQVFile::WriteInt(int32_t value) {
  return WriteLE(*this, value);
}

int CQVFile::WriteDWord(uint32_t value) {
  return WriteLE(*this, value);
}

int CQVFile::WriteLong(int32_t value) {
  return WriteDWord((uint32_t)value);
}

int CQVFile::WriteDouble(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  uint8_t b[8];
  PutLE(b, bits, 8);
  return WriteRaw(b, 8);
}

int CQVFile::Write4Words(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  uint8_t out[8];
  PutLE(out, a, 2);
  PutLE(out + 2, b, 2);
  PutLE(out + 4, c, 2);
  PutLE(out + 6, d, 2);
  return WriteRaw(out, 8);
}

int CQVFile::WriteBytes(const void* data, uint32_t n) {
  return WriteRaw(data, n);
}

int CQVFile::WriteString(CQVString text) {
  uint32_t chars = (uint32_t)text.GetLength();
  int wide = text.Type() == CQVString::TYPE_WCHAR;
  uint32_t count = wide ? chars * 2 : chars;
  if (count > kMaxStringRecord) return 0;
  // One buffer for the whole record, so a failure never leaves half of it.
  std::vector<uint8_t> record(4 + count);
  PutLE(record.data(), count | (wide ? 0x80000000u : 0), 4);
  if (wide) {
    const wchar_t* p = text;
    for (uint32_t i = 0; i < chars; i++) PutLE(&record[4 + 2 * i], (uint32_t)p[i] & 0xFFFF, 2);
  } else if (count > 0) {
    memcpy(&record[4], (const char*)text, count);
  }
  return WriteRaw(record.data(), (uint32_t)record.size());
}

int CQVFile::WriteStringCompact(CQVString text) {
  // A failed narrowing leaves the copy wide, which gives the 16-bit record.
  text.ConvertTochar();
  return WriteString(text);
}

int CQVFile::ReadString(CQVString* target) {
  uint32_t header;
  if (!ReadDWord(header)) return 0;
  uint32_t count = header & 0x7FFFFFFF;
  CQVString::CQVSTRING_TYPE type =
      (header & 0x80000000u) ? CQVString::TYPE_WCHAR : CQVString::TYPE_CHAR;
  if (count == 0) {
    if (target) target->Empty();
    return 1;
  }
  if (count > kMaxStringRecord) {
    // The record's extent cannot be trusted, so nothing after it can be read.
    if (target) target->Empty();
    return 0;
  }
  // The whole record is consumed whatever happens to it, so the next field
  // starts where the writer put it.
  std::vector<uint8_t> bytes(count);
  if (!Read(bytes.data(), count)) {
    if (target) *target = CQVString(type);
    return 0;
  }
  if (!target) return 1;
  if (type == CQVString::TYPE_CHAR) {
    bytes.push_back(0);
    // Too long for a string: Init leaves it empty, of the record's type.
    target->Init(type, (int)(count + 1), bytes.data());
    return 1;
  }
  uint32_t chars = count / 2;
  if ((uint64_t)(chars + 1) * sizeof(wchar_t) > (uint64_t)CQVString::kMaxSize) {
    *target = CQVString(type);
    return 1;
  }
  std::vector<wchar_t> wide(chars + 1, 0);
  for (uint32_t i = 0; i < chars; i++) wide[i] = (wchar_t)GetLE(&bytes[2 * i], 2);
  target->Init(type, (int)((chars + 1) * sizeof(wchar_t)), wide.data());
  return 1;
}

int CQVFile::WriteTime(const CQVTime& time) {
  const int fields[8] = {
      time.Year(), time.Month(),  time.DayOfWeek(), time.Day(),
      time.Hour(), time.Minute(), time.Second(),    time.DaylightSavings() ? 0x8000 : 0};
  uint8_t b[16];
  for (int i = 0; i < 8; i++) PutLE(b + 2 * i, (uint16_t)fields[i], 2);
  return WriteRaw(b, sizeof b);
}

int CQVFile::ReadTime(CQVTime* target) {
  uint8_t b[16];
  if (!Read(b, sizeof b)) return 0;
  if (!target) return 1;
  uint16_t w[8];
  for (int i = 0; i < 8; i++) w[i] = (uint16_t)GetLE(b + 2 * i, 2);
  return target->Set(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7] & 0x7FFF,
                     (w[7] & 0x8000) ? DST_DAYLIGHT : DST_STANDARD);
}
