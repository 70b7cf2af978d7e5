// libavcodec's and libavformat's messages in the program's log (standard
// error). Left to themselves they print every message, and a damaged or
// oddly cut stream prints one per frame ("[h264 @ ...] concealing ...").
// The callback installed with the first CAVLogStream prints the first
// message of each stream and counts the rest; messages of sources that
// belong to no stream print once per text a minute.
//
// Threads: messages come from whichever thread decodes (or a libav worker);
// one lock guards the stream registry and the printing, and a stream is
// detached under it, so no message reaches a stream being destroyed.
#pragma once

#include <stdint.h>

#include <atomic>

class CAVLogStream {
 public:
  explicit CAVLogStream(const char* name);
  ~CAVLogStream();
  CAVLogStream(const CAVLogStream&) = delete;
  CAVLogStream& operator=(const CAVLogStream&) = delete;

  // Messages that name this libav object (a codec or format context) count
  // for this stream. Several objects may belong to one stream.
  void Attach(const void* source);
  void DetachAll();
  // A message of our own about the stream: printed only when no other
  // message of the stream has been.
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Messages so far, and those among them that report a picture with
  // concealed (missing or damaged) parts.
  uint32_t Messages() const { return m_messages.load(); }
  uint32_t Concealments() const { return m_concealments.load(); }

 private:
  friend struct CAVLogRegistry;
  const char* m_name;
  std::atomic<uint32_t> m_messages{0};
  std::atomic<uint32_t> m_concealments{0};
  bool m_printed = false;  // the registry's lock
};
