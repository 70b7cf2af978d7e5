// CPlanLayoutView: a named view of a plan (a name, two values, up to 16
// indices and a third value) with a file form and a message form. Nothing in
// the client creates or sends one yet; it keeps the plan model's formats
// complete. No lock: used by one thread at a time.
#pragma once

#include <stdint.h>

#include "util/qvstring.h"

class CQVFile;
class CQVMSG;

class CPlanLayoutView {
 public:
  static constexpr uint32_t kMaxIndices = 16;
  static constexpr uint32_t kNone = 32767;

  // File form: u32 first value, u32 second value, string record (name), u32
  // count (at most 16), the indices; from version 1370 on an i32 third
  // value. Any short read fails.
  int Read(CQVFile& file, uint32_t version);
  // Always writes the third value.
  int Write(CQVFile& file);
  // Message form: second value, name, third value, count, indices; a count
  // above 16 leaves the list as it was (and its indices unread).
  int ReadMessage(CQVMSG& msg);
  int WriteMessage(CQVMSG& msg);

  void ClearIndices() { m_count = 0; }
  // Ignored once 16 are held.
  void AddIndex(uint32_t index);
  // kNone when i is negative or not below the count.
  uint32_t GetIndex(int32_t i) const;
  bool HasIndex(uint32_t value) const;
  uint32_t GetCount() const { return m_count; }

  uint32_t m_first = kNone;
  uint32_t m_second = kNone;
  CQVString m_name;
  int32_t m_third = 0;

 private:
  uint32_t m_indices[kMaxIndices] = {};
  uint32_t m_count = 0;
};
