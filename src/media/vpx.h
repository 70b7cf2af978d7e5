// VP8 camera streams: frames cut into fragments, one per RTP packet, each
// behind a 12-byte fragment header, put back together in two frame slots;
// completed frames are decoded by libvpx.
//
// Fragment header (little-endian): u16 frame id, u16 fragment length, u32
// offset in the frame, u8 flags (bit 0 last fragment; bits 1-3 picture turned
// by 90, 180 or 270 degrees), 3 bytes unused. Used by one thread.
#pragma once

#include <stdint.h>

#include <memory>

#include "media/videodecoder.h"

struct vpx_codec_ctx;

constexpr uint32_t kVPXFragmentHeader = 12;

class CVPXFrame {
 public:
  // Fragments must end below this offset; larger ones are ignored.
  static constexpr uint32_t kBufferSize = 200000;

  CVPXFrame();
  virtual ~CVPXFrame();
  CVPXFrame(const CVPXFrame&) = delete;
  CVPXFrame& operator=(const CVPXFrame&) = delete;

  // Stores one fragment of the frame with this id (a slot holding another id
  // starts over). This frame once it is complete, else null.
  CVPXFrame* AddData(uint32_t frameId, const uint8_t* data, uint32_t offset, uint32_t length,
                     int last);
  // The size is known (the last fragment came) and that many bytes arrived.
  bool IsComplete() const { return m_size != 0 && m_received >= m_size; }

  const uint8_t* GetData() const { return m_data.get(); }
  uint32_t GetSize() const { return m_size; }
  uint32_t GetId() const { return m_id; }
  uint32_t GetReceived() const { return m_received; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  uint32_t m_size = 0;      // 0 until the last fragment is known
  uint32_t m_received = 0;  // bytes
  uint32_t m_id = 0;
};

class CVPXBuffer {
 public:
  CVPXBuffer();
  virtual ~CVPXBuffer();
  CVPXBuffer(const CVPXBuffer&) = delete;
  CVPXBuffer& operator=(const CVPXBuffer&) = delete;

  // One fragment: its header and the `available` bytes behind it in the
  // packet. A fragment that claims more bytes than that is dropped. The
  // completed frame (valid until its slot is reused), else null. A new frame
  // takes the slot of the one with the smaller id.
  CVPXFrame* AddFragment(const uint8_t header[kVPXFragmentHeader], const uint8_t* data,
                         uint32_t available);

 private:
  std::unique_ptr<CVPXFrame> m_first, m_second;
};

// libvpx's VP8 decoder behind the decoder interface.
class CVP8Decoder : public CVideoDecoder {
 public:
  CVP8Decoder();
  ~CVP8Decoder() override;
  bool IsOpen() const { return m_open; }
  // One complete frame; kDecodeFrame with libvpx's image in `frame` (valid
  // until the next call), else kDecodeNothing.
  int Decode(const uint8_t* data, uint32_t length, YUVFrameDesc* frame, int flag,
             CRenderObjectOwner* owner, void* extra) override;

 private:
  std::unique_ptr<vpx_codec_ctx> m_codec;
  bool m_open = false;
};
