// CQVFile: a buffered file on a path behind one virtual interface, and the
// typed little-endian records every stored file of the client is made of.
//
// The typed helpers are non-virtual and go through the virtual Read, Write
// and IsOpen, so they work the same on memory files (qvmemfile.h). There is
// no alignment or padding anywhere in a record.
//
// Locking: none. A file object is used by one thread at a time.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "util/qvstring.h"

class CQVTime;

class CQVFile {
 public:
  enum {
    MODE_CLOSED = 0,
    MODE_READ = 1,    // "r"
    MODE_WRITE = 2,   // "wb": truncates, creates the file 0600
    MODE_APPEND = 3,  // "a": creates the file 0600
  };
  static constexpr int kDefaultBufferSize = 5000;
  // Byte counts above this in a string record are corrupt data: no writer
  // produces them.
  static constexpr uint32_t kMaxStringRecord = 25000;

  explicit CQVFile(const CQVString& path);
  CQVFile(const CQVString& path, int bufferSize);
  CQVFile(const CQVFile&) = delete;
  CQVFile& operator=(const CQVFile&) = delete;
  virtual ~CQVFile();

  // --- Virtual interface (1 success, 0 failure) -------------------------------
  virtual int HasReadPastEnd() const;
  virtual int IsComplete() const;
  // Size on disk, "Bad stat on file ..." and 0 when the path cannot be queried.
  virtual uint32_t GetSize();
  // Closes an open stream first; modes are MODE_READ, MODE_WRITE, MODE_APPEND.
  virtual int Open(int mode);
  // Opens a new file for writing beside `target`, named "<target>.part-"
  // and six random characters, created exclusively with mode 0600; the path
  // becomes that name (GetPath). 0 when it cannot be made.
  int CreateBeside(const CQVString& target);
  // Writes what is pending and closes; 0 when any of that failed.
  virtual int Close();
  // Whence 0 start, 1 current, 2 end. 0 on success, -1 on failure.
  virtual long Seek(long offset, int whence);
  // As Seek, but returns the new position.
  virtual long SeekPosition(long offset, int whence);
  virtual long GetPosition() const;
  // Bytes held in the read buffer, then straight from the stream.
  virtual int Read(void* buffer, uint32_t n);
  // Refills the read buffer as it goes; requests larger than the buffer
  // bypass it.
  virtual int ReadBuffered(void* buffer, uint32_t n);
  virtual int IsOpen() const;
  // Gathers small writes in the buffer; only in MODE_WRITE and MODE_APPEND.
  virtual int Write(const void* buffer, uint32_t n);

  // --- Other members ------------------------------------------------------------
  // Writes pending bytes (write and append modes) or drops unread ones (read
  // mode). Bytes a short write left behind stay pending and 0 is returned.
  int FlushBuffer();
  int Flush();
  int Exists();
  CQVTime GetModifiedTime();
  CQVTime GetAccessTime();
  // Sum of all bytes of the file; 0 when it cannot be read.
  uint32_t GetChecksum();
  // 1 JPG, 2 HTM, 3 AU, 4 EXE, 5 GIF, 6 APK, 7 BIN (first three letters of the
  // extension, any case), else 0.
  int GetFileType();
  // Refused when the buffer holds more than n bytes.
  int SetBufferSize(int n);
  int GetFileNo() const;
  // Reads through the first `byte`; *distance is the number of bytes
  // consumed, that one included. 0 at the end of the file.
  int FindByte(uint8_t byte, uint32_t* distance);
  CQVString GetPath() const { return m_path; }

  // Dates compared by year, month, day, hour and minute.
  static int IsEarlier(const CQVTime& a, const CQVTime& b);
  static int IsEarlier(const CQVTime& a, int year, int month, int day, int hour, int minute);
  static int IsLater(const CQVTime& a, const CQVTime& b);
  static int IsLater(const CQVTime& a, int year, int month, int day, int hour, int minute);

  // --- Typed records, little-endian ------------------------------------------
  // A failed read leaves the target unchanged (Read4Words stores each word
  // as soon as it has it).
  int ReadChar(char& value);
  int ReadByte(uint8_t& value);
  int ReadShort(int16_t& value);
  int ReadWord(uint16_t& value);
  int ReadInt(int32_t& value);
  int ReadDWord(uint32_t& value);
  int ReadLong(int32_t& value);
  int ReadDouble(double& value);
  int Read4Words(uint16_t& a, uint16_t& b, uint16_t& c, uint16_t& d);
  int WriteChar(char value);
  int WriteByte(uint8_t value);
  int WriteShort(int16_t value);
  int WriteWord(uint16_t value);
  int WriteInt(int32_t value);
  int WriteDWord(uint32_t value);
  int WriteLong(int32_t value);
  int WriteDouble(double value);
  int Write4Words(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  int WriteBytes(const void* data, uint32_t n);

  // String record: u32 header (bit 31: 16-bit units; bits 0-30: the byte
  // count that follows), then the characters, no terminator.
  // 8-bit strings give 8-bit records, wide strings 16-bit records (characters
  // above 0xFFFF keep their low 16 bits). 0, writing nothing, for a string
  // whose record would pass the readers' bound.
  int WriteString(CQVString text);
  // An 8-bit record whenever the text narrows, else a 16-bit record.
  int WriteStringCompact(CQVString text);
  // Reads one record into `target` (nullptr skips it). A count of 0 gives
  // the empty string of the target's type. A count above kMaxStringRecord or
  // a record cut short fails. A record too long for a CQVString is consumed
  // and gives an empty string.
  int ReadString(CQVString* target);

  // Time record: eight u16 (year, month 1-12, weekday Monday = 0, day, hour,
  // minute, second, bit 15 daylight saving + bits 0-14 milliseconds).
  // Milliseconds are written as 0.
  int WriteTime(const CQVTime& time);
  // nullptr skips the record. 0 when the bytes are missing or the fields do
  // not make a representable time.
  int ReadTime(CQVTime* target);

 protected:
  CQVString m_path;

 private:
  // Takes the open descriptor `fd` (-1: a failed open) as the stream.
  int Attach(int fd, int mode, const char* fmode);
  int WriteRaw(const void* data, uint32_t n);
  int LoadStat();
  // Moves the stream and empties the buffer; restores the logical position
  // when the move fails.
  int SeekStream(long offset, int whence);

  FILE* m_pStream;
  struct stat m_stat;
  uint32_t m_nStatLoaded;
  uint8_t* m_pBuffer;
  int32_t m_nBufferSize;
  int32_t m_nCount;   // unread bytes held (read mode) or pending bytes
  int32_t m_nBufPos;  // next unread byte in read mode
  int32_t m_nMode;
};
