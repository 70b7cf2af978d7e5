// H.264 over RTP (RFC 6184) back into Annex B units: a small jitter buffer
// that hands packets out in sequence order, and the single-unit, STAP-A and
// FU-A payload forms; the units of one RTP timestamp are gathered into one
// access unit, so that a decoder sees a picture cut into slices whole. Used
// by one thread (a camera session's playback thread). All buffers are
// allocated once, in the constructor.
#pragma once

#include <stdint.h>

#include <memory>

// One unit between the depacketizer and the decoder. The bytes belong to
// whoever made it; deleting the packet frees only the packet.
class CDataPacket {
 public:
  CDataPacket(const uint8_t* data, uint32_t length, uint32_t types = 0)
      : m_data(data), m_length(length), m_types(types) {}
  virtual ~CDataPacket() = default;
  const uint8_t* m_data;
  uint32_t m_length;
  uint32_t m_types;  // bit n set: a NAL unit of type n is inside
};

class CH264Depacketizer {
 public:
  static constexpr uint32_t kSlots = 8;
  static constexpr uint32_t kMaxPacket = 32000;     // larger packets are dropped
  static constexpr uint32_t kOutputSize = 1000000;  // STAP-A and FU-A units
  static constexpr uint32_t kAccessUnitSize = 1000000;
  enum : uint32_t { kErrorState = 0x01, kDiscardUnit = 0x02 };

  // Packets of another payload type are dropped; a negative type takes all.
  explicit CH264Depacketizer(int payloadType);
  virtual ~CH264Depacketizer();
  CH264Depacketizer(const CH264Depacketizer&) = delete;
  CH264Depacketizer& operator=(const CH264Depacketizer&) = delete;

  // Stores one RTP packet. Packets that are no RTP packet, that come later
  // than their turn (older than the next one to hand out) or that are held
  // already are dropped. When the buffer fills up the error state is set and
  // the earliest packet held becomes the next one to hand out.
  void AddPacket(const uint8_t* packet, uint32_t length);
  // The next Annex B unit (start code 00 00 01 in front), or null. Its bytes
  // stay valid until the next call; the caller deletes the packet.
  CDataPacket* GetNAL();
  // The next access unit: the units of one RTP timestamp in order, each with
  // its start code, or null while the one in assembly is not complete. It
  // ends with its packet that carries the marker bit or, when that one is
  // lost, at the first packet of another timestamp. Its bytes stay valid
  // until the next call; the caller deletes the packet. Units that would
  // take an access unit past kAccessUnitSize bytes are left out of it. One
  // depacketizer serves either GetNAL or GetAccessUnit, not both.
  CDataPacket* GetAccessUnit();

  int IsErrorState() const { return (m_flags & kErrorState) != 0; }
  void ClearErrorState() { m_flags &= ~kErrorState; }

  uint32_t GetSSRC() const { return m_ssrc; }
  // Packets missing between those received (forward gaps only).
  uint32_t GetGapCount() const { return m_gapCount; }

 private:
  struct Slot {
    uint32_t used;
    uint32_t sequence;
    uint32_t length;
    uint8_t data[kMaxPacket];
  };

  // The packet due next (its slot still held), or null.
  Slot* DueSlot();
  void Consume(Slot& s);
  CDataPacket* ExtractNAL(const uint8_t* payload, uint32_t length);
  CDataPacket* FinishAccessUnit();
  CDataPacket* ExtractFU(const uint8_t* payload, uint32_t length);
  void EnterErrorState();
  // The held packet that comes first counting from the expected number.
  int EarliestSlot() const;

  uint32_t m_ssrc = 0;
  std::unique_ptr<uint8_t[]> m_single;  // kMaxPacket + 3 bytes
  std::unique_ptr<uint8_t[]> m_output;  // kOutputSize bytes
  std::unique_ptr<Slot[]> m_slots;
  uint32_t m_expected = kNone;
  int32_t m_fuLength = -1;  // -1: no unit in assembly, fragments wait for a start
  uint8_t m_fuHeader = 0;
  int m_payloadType;
  uint32_t m_lastSequence = kNone;
  uint32_t m_gapCount = 0;
  uint32_t m_flags = 0;
  // The access unit in assembly: open once a packet of its timestamp was
  // taken; handed out is the one the last call returned.
  std::unique_ptr<uint8_t[]> m_unit;  // kAccessUnitSize bytes
  uint32_t m_unitLength = 0;
  uint32_t m_unitTypes = 0;
  uint32_t m_unitTimestamp = 0;
  bool m_unitOpen = false;
  bool m_unitHandedOut = false;

  static constexpr uint32_t kNone = 0xFFFFFFFF;
};
