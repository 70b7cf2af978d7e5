#include "media/depacketizer.h"

#include <string.h>

#include "media/rtp.h"
#include "util/qvdiag.h"

namespace {

constexpr uint8_t kStartCode[3] = {0, 0, 1};
constexpr uint32_t kFUPrefix = 4;  // room for 00 00 01 and the rebuilt NAL header

// Distance from `from` forward to `to` on the 16-bit sequence circle.
uint32_t Forward(uint32_t from, uint32_t to) {
  return (to - from) & 0xFFFF;
}

// In the half circle ahead of `from` (or equal): not yet due.
bool NotBefore(uint32_t from, uint32_t to) {
  return Forward(from, to) < 0x8000;
}

}  // namespace

CH264Depacketizer::CH264Depacketizer(int payloadType)
    : m_single(new uint8_t[kMaxPacket + sizeof kStartCode]),
      m_output(new uint8_t[kOutputSize]),
      m_slots(new Slot[kSlots]),
      m_payloadType(payloadType),
      m_unit(new uint8_t[kAccessUnitSize]) {
  for (uint32_t i = 0; i < kSlots; ++i) m_slots[i].used = 0;
}

CH264Depacketizer::~CH264Depacketizer() = default;

void CH264Depacketizer::EnterErrorState() {
  if (!(m_flags & kErrorState)) Trace("JitterBuffer, error state");
  m_flags |= kErrorState | kDiscardUnit;
}

int CH264Depacketizer::EarliestSlot() const {
  int best = -1;
  uint32_t bestDistance = 0;
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (!m_slots[i].used) continue;
    const uint32_t d = Forward(m_expected, m_slots[i].sequence);
    if (best < 0 || d < bestDistance) {
      best = (int)i;
      bestDistance = d;
    }
  }
  return best;
}

void CH264Depacketizer::AddPacket(const uint8_t* packet, uint32_t length) {
  CRTPHeader h;
  if (!packet || !ParseRTPHeader(packet, length, &h)) return;
  m_ssrc = h.ssrc;
  const uint32_t sequence = h.sequence;
  if (m_lastSequence == kNone) {
    m_lastSequence = sequence;
  } else if (sequence != m_lastSequence && NotBefore(m_lastSequence, sequence)) {
    // A late (reordered) packet is no gap and does not move the mark back.
    m_gapCount += Forward(m_lastSequence, sequence) - 1;
    m_lastSequence = sequence;
  }
  if (m_payloadType >= 0 && m_payloadType != h.payloadType) return;
  if (length >= kMaxPacket) return;
  if (m_expected != kNone && !NotBefore(m_expected, sequence)) return;  // its turn is over
  int free = -1;
  for (uint32_t i = 0; i < kSlots; ++i) {
    if (m_slots[i].used && m_slots[i].sequence == sequence) return;  // a duplicate
    if (!m_slots[i].used && free < 0) free = (int)i;
  }
  if (m_expected == kNone) m_expected = sequence;
  if (free < 0) {
    EnterErrorState();
    free = EarliestSlot();
  }
  Slot& s = m_slots[free];
  memcpy(s.data, packet, length);
  s.length = length;
  s.sequence = sequence;
  s.used = 1;
  for (uint32_t i = 0; i < kSlots; ++i)
    if (!m_slots[i].used) return;
  EnterErrorState();
  m_expected = m_slots[EarliestSlot()].sequence;
}

CH264Depacketizer::Slot* CH264Depacketizer::DueSlot() {
  for (uint32_t i = 0; i < kSlots; ++i)
    if (m_slots[i].used && m_slots[i].sequence == m_expected) return &m_slots[i];
  return nullptr;
}

void CH264Depacketizer::Consume(Slot& s) {
  // The bytes stay where they are until the next AddPacket.
  s.used = 0;
  m_expected = (m_expected + 1) & 0xFFFF;
}

CDataPacket* CH264Depacketizer::GetNAL() {
  bool consumed = false;
  while (Slot* s = DueSlot()) {
    consumed = true;
    Consume(*s);
    CRTPHeader h;
    if (!ParseRTPHeader(s->data, s->length, &h) || h.payloadLength == 0) continue;
    if (CDataPacket* unit = ExtractNAL(s->data + h.payloadOffset, h.payloadLength)) return unit;
  }
  if (!consumed) {
    for (uint32_t i = 0; i < kSlots; ++i)
      if (m_slots[i].used) {
        Trace("ERROR: Can't find packet seq no: %d", (int)m_expected);
        break;
      }
  }
  return nullptr;
}

CDataPacket* CH264Depacketizer::GetAccessUnit() {
  if (m_unitHandedOut) {
    m_unitHandedOut = false;
    m_unitLength = m_unitTypes = 0;
  }
  while (Slot* s = DueSlot()) {
    CRTPHeader h;
    const bool rtp = ParseRTPHeader(s->data, s->length, &h);
    // A packet of another timestamp ends the unit in assembly (its marker
    // packet was lost); the packet itself waits for the next call.
    if (rtp && m_unitOpen && h.timestamp != m_unitTimestamp) {
      if (m_unitLength) return FinishAccessUnit();
      m_unitOpen = false;
    }
    Consume(*s);
    if (!rtp) continue;
    m_unitOpen = true;
    m_unitTimestamp = h.timestamp;
    if (h.payloadLength) {
      if (CDataPacket* nal = ExtractNAL(s->data + h.payloadOffset, h.payloadLength)) {
        if (nal->m_length <= kAccessUnitSize - m_unitLength) {
          memcpy(m_unit.get() + m_unitLength, nal->m_data, nal->m_length);
          m_unitLength += nal->m_length;
          m_unitTypes |= nal->m_types;
        }
        delete nal;
      }
    }
    if (h.marker) {
      if (m_unitLength) return FinishAccessUnit();
      m_unitOpen = false;
    }
  }
  return nullptr;
}

CDataPacket* CH264Depacketizer::FinishAccessUnit() {
  m_unitOpen = false;
  m_unitHandedOut = true;
  return new CDataPacket(m_unit.get(), m_unitLength, m_unitTypes);
}

CDataPacket* CH264Depacketizer::ExtractNAL(const uint8_t* payload, uint32_t length) {
  const uint8_t type = payload[0] & 0x1F;
  if (type == 28) return ExtractFU(payload, length);
  // Fragments are sent back to back; any other unit means the rest of the
  // one in assembly was lost.
  m_fuLength = -1;
  if (type <= 23) {
    memcpy(m_single.get(), kStartCode, sizeof kStartCode);
    memcpy(m_single.get() + sizeof kStartCode, payload, length);
    return new CDataPacket(m_single.get(), length + (uint32_t)sizeof kStartCode, 1u << type);
  }
  if (type != 24) return nullptr;  // STAP-B, MTAP and FU-B are not used by cameras
  uint32_t pos = 1, out = 0, types = 0;
  while (length - pos > 2) {
    const uint32_t size = (uint32_t)payload[pos] << 8 | payload[pos + 1];
    pos += 2;
    if (size > length - pos) break;
    if (size > 0) {
      memcpy(m_output.get() + out, kStartCode, sizeof kStartCode);
      memcpy(m_output.get() + out + sizeof kStartCode, payload + pos, size);
      out += size + (uint32_t)sizeof kStartCode;
      types |= 1u << (payload[pos] & 0x1F);
    }
    pos += size;
  }
  return out ? new CDataPacket(m_output.get(), out, types) : nullptr;
}

CDataPacket* CH264Depacketizer::ExtractFU(const uint8_t* payload, uint32_t length) {
  if (length < 2) return nullptr;
  const uint8_t fu = payload[1];
  if (fu & 0x80) {
    m_fuLength = 0;
    m_flags &= ~kDiscardUnit;
    m_fuHeader = (uint8_t)((payload[0] & 0xE0) | (fu & 0x1F));
  } else if (m_fuLength < 0) {
    return nullptr;
  }
  const uint32_t bytes = length - 2;
  if (kFUPrefix + (uint32_t)m_fuLength + bytes > kOutputSize) {
    m_fuLength = -1;
    return nullptr;
  }
  memcpy(m_output.get() + kFUPrefix + m_fuLength, payload + 2, bytes);
  m_fuLength += (int32_t)bytes;
  if (!(fu & 0x40)) return nullptr;
  memcpy(m_output.get(), kStartCode, sizeof kStartCode);
  m_output[3] = m_fuHeader;
  const uint32_t unit = (uint32_t)m_fuLength + kFUPrefix;
  m_fuLength = -1;
  if (m_flags & kDiscardUnit) return nullptr;
  return new CDataPacket(m_output.get(), unit, 1u << (m_fuHeader & 0x1F));
}
