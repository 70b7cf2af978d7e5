// CMemoryFile: a growable in-memory file with the CQVFile interface (plan
// layouts travel inside controller messages as its bytes), and
// CDelayWriteFile: a memory file saved to its path in one go when closed.
//
// Locking: none. A file object is used by one thread at a time.
#pragma once

#include <stdint.h>

#include "util/qvfile.h"

class CMemoryFile : public CQVFile {
 public:
  // Capacity below 1024 becomes 1024. The capacity grows by `growStep`
  // bytes at a time, not by doubling. `expectedLength` (0: none) is the size
  // the data will have once complete.
  explicit CMemoryFile(uint32_t initialCapacity = 1024, uint32_t growStep = 1024,
                       uint32_t expectedLength = 0);
  ~CMemoryFile() override;

  int HasReadPastEnd() const override;
  int IsComplete() const override;
  // The expected length when one was given, else the bytes written.
  uint32_t GetSize() override;
  int Open(int mode) override;
  int Close() override;
  // Whence 2 counts the offset back from the end. A position may lie past the
  // written data (a read there fails), never below 0. Both return the read
  // position.
  long Seek(long offset, int whence) override;
  long SeekPosition(long offset, int whence) override;
  long GetPosition() const override;
  // Fails without moving when the request passes the end of the data.
  int Read(void* buffer, uint32_t n) override;
  int ReadBuffered(void* buffer, uint32_t n) override;
  int IsOpen() const override;
  // Appends at the end of the data, whatever the read position.
  int Write(const void* buffer, uint32_t n) override;

  // Makes room for at least n bytes. 0 when memory runs out.
  int Reserve(uint32_t n);

  // Direct access for callers that fill or take the bytes themselves.
  uint8_t* GetData() { return m_pData; }
  uint32_t GetCapacity() const { return m_nCapacity; }
  uint32_t GetDataSize() const { return m_nSize; }
  // Refused above the capacity.
  int SetDataSize(uint32_t n);

 protected:
  CMemoryFile(const CQVString& path, uint32_t initialCapacity, uint32_t growStep,
              uint32_t expectedLength);
  // Frees the data; capacity, size and read position become 0.
  void Release();

  uint8_t* m_pData;
  uint32_t m_nCapacity;
  uint32_t m_nSize;
  uint32_t m_nReadPos;
  uint32_t m_nGrowStep;
  uint32_t m_nExpectedLength;
  uint32_t m_nReadEnd;  // furthest end of any read request so far
};

class CDelayWriteFile : public CMemoryFile {
 public:
  explicit CDelayWriteFile(const CQVString& path);
  // Commits when data is held (the result is lost; call Close to see it).
  ~CDelayWriteFile() override;

  // Only MODE_WRITE.
  int Open(int mode) override;
  // Commits when data is held.
  int Close() override;
  // Replaces the file at the path with the data, 0600, through a temporary
  // file; 1 only once the data is on disk, then the memory is released. On
  // failure the data stays for another attempt and the old file is intact.
  int Commit();
};
