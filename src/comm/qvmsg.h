// CQVMSG: one controller message, an 8-byte header (handle, id, payload
// length; little-endian) followed by a payload of typed values written one
// after the other without alignment. Strings and data blocks are padded with
// zero bytes to a multiple of 4.
//
// Every read is bounded by the payload length: a read that does not fit
// returns 0 (or an empty value), sets the sticky error flag and leaves the
// position where it was. A message is built and read by one thread at a time;
// it has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/qvrect.h"
#include "util/qvstring.h"

class CQVTime;

// The wire header. Received frames may lie at any offset of a buffer, so it is
// read and written with memcpy, never through a cast pointer.
struct QVMSG_HEADER {
  uint16_t handle;
  uint16_t msgId;
  uint32_t length;
};
static_assert(sizeof(QVMSG_HEADER) == 8, "wire header is 8 bytes");

class CQVMSG {
 public:
  static constexpr uint32_t kHeaderSize = 8;
  // Largest payload a message may own or wrap.
  static constexpr uint32_t kMaxLength = 1000000;
  static constexpr uint16_t kBroadcast = 0x7FFF;
  // String fields with more bytes than this are skipped and read as empty.
  static constexpr uint32_t kMaxStringBytes = 10000;

  // (handle, id, size hint, flag): owns a buffer for `length` payload bytes
  // (0xFF until written); a hint over kMaxLength leaves it without a buffer.
  CQVMSG(uint16_t handle, uint16_t msgId, uint32_t length, uint32_t flag);
  explicit CQVMSG(uint32_t owns);
  // Wraps a complete received frame without copying; the frame must stay in
  // place for the life of the message.
  explicit CQVMSG(const QVMSG_HEADER* frame);
  CQVMSG(const CQVMSG& other);
  CQVMSG& operator=(const CQVMSG&) = delete;
  virtual ~CQVMSG();

  CQVMSG* Clone() const;
  CQVMSG* CloneRemainder() const;
  CQVMSG* CloneGrow(uint32_t extra) const;
  int CopyWire(const QVMSG_HEADER* frame);
  int SetFromWire(const QVMSG_HEADER* frame);
  void Reset(uint16_t msgId, uint32_t capacity, uint32_t flag);

  // --- Header --------------------------------------------------------------
  uint16_t GetHandle() const { return m_handle; }
  uint16_t GetMsgId() const { return m_msgId; }
  uint32_t GetLength() const { return m_length; }
  uint32_t GetFlag() const { return m_flag; }
  void SetHandle(uint16_t handle);
  void SetMsgId(uint16_t msgId);
  void SetLength(uint32_t length);
  const uint8_t* GetWire();
  uint32_t GetWireSize() const { return m_length + kHeaderSize; }
  const uint8_t* GetPayload() const;
  const uint8_t* GetReadPtr() const;
  uint32_t GetPosition() const { return m_position; }
  void Rewind() { m_position = 0; }
  void Skip(uint32_t n);
  int IsEqual(const CQVMSG& other) const;
  int HasError() const { return m_error; }
  int OwnsBuffer() const { return m_owns; }
  // Bytes of the buffer, header included (0 without one).
  uint32_t GetCapacity() const { return m_capacity; }
  // Set by the relay-stream pool for messages that came over a relay stream.
  uint32_t GetRelayMark() const { return m_relayMark; }
  void SetRelayMark(uint32_t mark) { m_relayMark = mark; }

  // --- Writers: at the position; the length becomes the new position -------
  int WriteInt(uint32_t v);
  int WriteLong(uint32_t v) { return WriteInt(v); }
  int WriteDWord(uint32_t v) { return WriteInt(v); }
  int WriteShort(uint16_t v);
  int WriteWord(uint16_t v) { return WriteShort(v); }
  int WriteByte(uint8_t v);
  int WriteUChar(uint8_t v) { return WriteByte(v); }
  int WriteChar(char v) { return WriteByte(static_cast<uint8_t>(v)); }
  int WriteDouble(double v);
  int WriteString(const CQVString& text);
  int WriteData(const void* data, uint32_t n);
  int WriteRaw(const void* data, uint32_t n);
  int WriteTime(const CQVTime& time);
  int WriteColor3B(uint32_t color);
  int WriteColor(uint32_t color);
  // Returns the new length.
  int WriteColorRGBA(uint32_t color);
  int WriteRect(int left, int top, int right, int bottom);
  int WriteRect4D(const CQVRect& rect);
  int WriteRect4W(const CQVRect& rect);

  // --- Readers --------------------------------------------------------------
  int32_t GetInt();
  uint32_t GetDWord();
  uint32_t GetLong();
  int16_t GetShort();
  uint16_t GetWord();
  uint8_t GetByte();
  int GetBool();
  double GetDouble();
  uint64_t GetUInt64();
  int ReadInt(uint32_t* out);
  int ReadLong(uint32_t* out) { return ReadInt(out); }
  int ReadDWord(uint32_t* out) { return ReadInt(out); }
  int ReadShort(uint16_t* out);
  int ReadWord(uint16_t* out) { return ReadShort(out); }
  int ReadByte(uint8_t* out);
  int ReadUChar(uint8_t* out);
  int ReadChar(char* out);
  int ReadInt64(int64_t* out);
  int ReadUInt64(uint64_t* out);
  int ReadString(CQVString& out);
  CQVString GetString();
  // The field into a new zero-terminated array (delete[]) replacing *array.
  int ReadWString(wchar_t** array, uint32_t* count);
  int ReadData(void* out, uint32_t n);
  uint32_t GetColor3B();
  int ReadColor(uint32_t* out);
  uint32_t GetColorRGBA();
  CDXYRect GetDXYRect();
  CDXYRect GetDXYRect16();
  // out: left, top, right, bottom.
  int ReadRect(int out[4]);

 private:
  // Grows the owned buffer to hold a payload of n bytes; new bytes are 0xFF.
  int Reserve(uint32_t n);
  // Room for n bytes at the position in an owned buffer; null when refused.
  uint8_t* WriteSpace(uint32_t n);
  // Ends a write of n bytes (padded size) started by WriteSpace.
  void EndWrite(uint32_t n);
  // count values of width 2 or 4 bytes each.
  int WriteWords(const uint32_t* values, int count, int width);
  // Bytes left between the position and the end of the payload.
  uint32_t Remaining() const { return m_position < m_length ? m_length - m_position : 0; }
  // Copies n bytes at the position and advances; 0 and the error flag set
  // when they do not fit.
  int Take(void* out, uint32_t n);
  void WriteHeader();
  void MakeEmpty();
  void CopyFrom(const CQVMSG& other);
  uint8_t* Payload() const { return m_buffer + kHeaderSize; }

  uint16_t m_handle;
  uint16_t m_msgId;
  uint32_t m_length;
  uint32_t m_flag;
  uint8_t* m_buffer;  // frame: header then payload; null until reserved
  uint32_t m_capacity;
  uint32_t m_position;
  uint32_t m_owns;
  uint32_t m_error;
  uint32_t m_relayMark;
  uint8_t m_headerOnly[kHeaderSize];  // GetWire of a message without buffer
};
