// Motion JPEG frames rebuilt from RTP/JPEG packets (RFC 2435), as a camera
// sends them: each packet carries a short JPEG header and a piece of the
// scan data; the assembler writes the JFIF markers (MakeHeaders) in front
// of the scan data and hands each complete frame to its receiver.
//
// A frame is handed over when the next one starts (fragment offset 0), and
// only when nothing went wrong while it was assembled: a sequence gap, a
// packet out of order or repeated, a fragment that does not continue the
// bytes assembled so far, or one that would pass the end of the frame
// buffer all drop the frame. Packets are checked against their own length
// before anything is read. Used by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>

class CMJPEGAssembler {
 public:
  // Header and scan data of one frame never take more.
  static constexpr uint32_t kFrameBufferSize = 256000;
  static constexpr uint8_t kPayloadType = 26;

  // Receives each complete frame; the bytes stay valid for the call only.
  using FrameSink = std::function<void(const uint8_t* frame, uint32_t length)>;

  explicit CMJPEGAssembler(FrameSink sink);
  ~CMJPEGAssembler();
  CMJPEGAssembler(const CMJPEGAssembler&) = delete;
  CMJPEGAssembler& operator=(const CMJPEGAssembler&) = delete;

  // One RTP packet. Returns 1 when it was taken into a frame, 0 when it was
  // dropped (not RTP, another payload type, a header that does not fit the
  // packet, an unknown RFC 2435 type, a fragment of a frame whose start was
  // not seen, or one that does not fit the buffer).
  int AddPacket(const uint8_t* packet, size_t length);

  // Forgets the sequence number and the frame in assembly.
  void Reset();

  // Frames handed to the sink, and frames dropped as damaged.
  uint32_t FramesDone() const { return m_framesDone; }
  uint32_t FramesDropped() const { return m_framesDropped; }

 private:
  // The sequence check: a packet that does not follow the last one damages
  // the frame in assembly.
  void CheckSequence(uint16_t sequence);
  // Writes the JFIF header of a new frame; false when its tables are not
  // present in the packet.
  bool StartFrame(const uint8_t* p, uint32_t n, uint32_t* used, int type, int q, int width8,
                  int height8, uint16_t restart);
  void Damage();

  FrameSink m_sink;
  std::unique_ptr<uint8_t[]> m_frame;
  uint32_t m_length = 0;        // bytes of the frame so far, header included
  uint32_t m_headerLength = 0;  // 0 while no frame has started
  bool m_damaged = false;
  bool m_haveSequence = false;
  uint16_t m_lastSequence = 0;
  uint32_t m_framesDone = 0, m_framesDropped = 0;
};
