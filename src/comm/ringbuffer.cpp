#include "comm/ringbuffer.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "util/qvdiag.h"
#include "util/qvtime.h"

namespace {

const uint32_t kDefaultParams[kWindowParamCount] = {509, 24, 8, 24, 4, 384};
constexpr uint32_t kMaxRttSample = 5000;
constexpr uint32_t kMinTimeout = 500;
constexpr uint32_t kMaxTimeout = 5000;
constexpr uint32_t kAttemptStep = 500;
constexpr uint32_t kAckDeadline = 100;

}  // namespace

int ValidateWindowParams(const uint32_t p[kWindowParamCount]) {
  const uint32_t slots = p[RUDP_SLOTS];
  // 5 header and acknowledgement bytes around the payload must fit a
  // datagram of the receive buffer.
  if (p[RUDP_PAYLOAD] < 3 || p[RUDP_PAYLOAD] > CRingBuffer::kMaxDatagram - 5) return 0;
  if (slots < 16 || slots > 4096) return 0;
  // Head never reaches the slot before tail, so a window holds slots - 1
  // frames; a sender stops one frame above its high water mark.
  if (p[RUDP_UNACKED_LOW] > p[RUDP_UNACKED_HIGH] || p[RUDP_UNACKED_HIGH] > slots - 2) return 0;
  if (p[RUDP_WINDOW_LOW] > p[RUDP_WINDOW_HIGH] || p[RUDP_WINDOW_HIGH] > slots - 2) return 0;
  return 1;
}

CRingBuffer::CRingBuffer(const uint32_t params[kWindowParamCount]) : m_clock(GetTickCount) {
  Build(ValidateWindowParams(params) ? params : kDefaultParams);
}

CRingBuffer::~CRingBuffer() {}

int CRingBuffer::Reset(const uint32_t params[kWindowParamCount]) {
  if (!ValidateWindowParams(params)) return 0;
  Lock();
  Build(params);
  Unlock();
  return 1;
}

void CRingBuffer::Build(const uint32_t params[kWindowParamCount]) {
  memcpy(m_params, params, sizeof(m_params));
  m_slots = params[RUDP_SLOTS];
  m_slotSize = params[RUDP_PAYLOAD] + 8;
  m_modulus = ModulusFor(m_slots);
  m_store.assign((size_t)m_slots * m_slotSize, 0);
  m_frames.assign(m_slots, Frame{});
  for (uint32_t i = 0; i < m_slots; i++) m_frames[i].offset = (size_t)i * m_slotSize;
  m_tail = m_head = 0;
  m_nextSeq = m_headSeq = 0;
  m_lastAcked = (uint16_t)(m_modulus - 1);
  m_created = m_lastSend = m_lastWrite = m_clock();
  for (uint32_t& s : m_rtt) s = kInitialRtt;
  m_rttIndex = 0;
  m_sentCount = m_retransmitCount = m_duplicateAcks = m_droppedFrames = 0;
}

size_t CRingBuffer::WireLength(uint32_t slot) {
  return 3 + m_frames[slot].length + (SlotBytes(slot)[0] == RELAY_TX_PACKET_ACK ? 2 : 0);
}

int CRingBuffer::SendSlot(int sock, const sockaddr_in& peer, uint32_t slot) {
  size_t n = WireLength(slot);
  return sendto(sock, SlotBytes(slot), n, MSG_NOSIGNAL, (const sockaddr*)&peer, sizeof(peer)) ==
         (ssize_t)n;
}

int CRingBuffer::InWindow(uint32_t slot) const {
  return (slot + m_slots - m_tail) % m_slots < (m_head + m_slots - m_tail) % m_slots;
}

uint32_t CRingBuffer::FramesInWindow() {
  Lock();
  uint32_t n = (m_head + m_slots - m_tail) % m_slots;
  Unlock();
  return n;
}

// --- send side ------------------------------------------------------------------

int CRingBuffer::Write(const uint8_t* data, size_t length, int sock, const sockaddr_in& peer,
                       CRUDPLinkServices* link, int repeat) {
  Lock();
  uint32_t now = m_clock();
  m_lastWrite = now;
  if (length == 0) {
    Unlock();
    return 0;
  }
  printf("RingBuffer Write %d\r\n", (int)length);
  size_t done = 0;
  while (done < length && !IsAboveHighWater()) {
    uint16_t ack = link ? link->PopAck() : kNoAck;
    size_t room = m_params[RUDP_PAYLOAD] - (ack != kNoAck ? 2 : 0);
    size_t n = length - done < room ? length - done : room;
    uint32_t slot = m_head;
    uint8_t* bytes = SlotBytes(slot);
    bytes[0] = ack != kNoAck ? RELAY_TX_PACKET_ACK : RELAY_TX_PACKET;
    PutU16(bytes + 1, m_nextSeq);
    memcpy(bytes + 3, data + done, n);
    if (ack != kNoAck) PutU16(bytes + 3 + n, ack);
    Frame& f = m_frames[slot];
    f.length = (uint32_t)n;
    f.readOffset = 0;
    f.attempts = 1;
    f.txTime = now;
    f.deadline = 0;
    f.state = FRAME_STATE_INFLIGHT;
    m_sentCount++;
    for (int i = 0; i < (repeat ? 3 : 1); i++) {
      if (!SendSlot(sock, peer, slot)) {
        Unlock();
        return -1;
      }
    }
    m_lastSend = now;
    // A retransmission carries no acknowledgement: it would be stale.
    bytes[0] = RELAY_TX_PACKET;
    m_nextSeq = (uint16_t)((m_nextSeq + 1) % m_modulus);
    m_head = (m_head + 1) % m_slots;
    done += n;
  }
  Unlock();
  return (int)done;
}

void CRingBuffer::TakeRttSample(uint32_t ms) {
  m_rtt[m_rttIndex] = ms < kMaxRttSample ? ms : kMaxRttSample;
  m_rttIndex = (m_rttIndex + 1) % kRttSamples;
}

void CRingBuffer::Resent(uint32_t slot, uint32_t now, uint32_t state) {
  Frame& f = m_frames[slot];
  m_lastSend = now;
  f.state = state;
  f.attempts++;
  f.txTime = now;
  f.deadline = 0;
  f.retxNextSeq = m_nextSeq;
  m_retransmitCount++;
}

int CRingBuffer::ProcessACK(const uint16_t* sequences, int count, int sock,
                            const sockaddr_in& peer) {
  Lock();
  uint32_t now = m_clock();
  int tailAcked = 0;
  for (int i = 0; i < count; i++) {
    uint16_t s = sequences[i];
    m_lastAcked = s;
    if (s >= m_modulus) continue;
    uint32_t slot = s % m_slots;
    // Only frames that were sent and are still held: an acknowledgement for
    // a slot that holds another number (or lies outside) changes nothing.
    if (!InWindow(slot) || SlotSequence(slot) != s) continue;
    Frame& f = m_frames[slot];
    switch (f.state) {
      case FRAME_STATE_INFLIGHT: {
        TakeRttSample(now - f.txTime);
        // Frames sent before this one are probably lost: resend them soon.
        // A deadline already set stays: pushing it back with every later
        // acknowledgement would leave a lost frame to its full time-out.
        for (uint32_t j = m_tail; j != m_head; j = (j + 1) % m_slots) {
          Frame& g = m_frames[j];
          if (j == slot || g.state != FRAME_STATE_INFLIGHT || g.deadline != 0) continue;
          int32_t later = (int32_t)(g.txTime - f.txTime);
          g.deadline = now + kAckDeadline + (later > 0 ? (uint32_t)later : 0);
        }
        break;
      }
      case FRAME_STATE_RETRANSMIT:
      case FRAME_STATE_BURST:
        if (i == count - 1 && f.state == FRAME_STATE_RETRANSMIT) {
          f.state = FRAME_STATE_ACKED;
          RetransmitBurst(sock, peer, f.retxNextSeq, f.attempts);
          TakeRttSample(now - f.txTime);
        }
        break;
      case FRAME_STATE_ACKED:
        m_duplicateAcks++;
        break;
      default:
        continue;
    }
    f.state = FRAME_STATE_ACKED;
    f.attempts = 0;
    if (slot == m_tail) tailAcked = 1;
  }
  if (tailAcked) {
    while (m_tail != m_head && m_frames[m_tail].state == FRAME_STATE_ACKED)
      m_tail = (m_tail + 1) % m_slots;
  }
  Unlock();
  return 1;
}

uint32_t CRingBuffer::AverageRTT() {
  Lock();
  uint32_t sum = 0;
  for (uint32_t s : m_rtt) sum += s;
  Unlock();
  return sum / kRttSamples;
}

uint32_t CRingBuffer::RetryTimeout(uint16_t attempts) {
  uint32_t m = AverageRTT();
  // Unsigned on purpose: for one attempt the base may wrap below zero and
  // the sum comes back into range.
  uint32_t base = (2 * m < m + 500 ? 2 * m : m + 500) - 500;
  uint32_t t = (uint32_t)attempts * kAttemptStep + base;
  if (t > kMaxTimeout) t = kMaxTimeout;
  if (t <= kMinTimeout) t = kMinTimeout;
  return t;
}

void CRingBuffer::SetRttSamples(uint32_t ms) {
  Lock();
  for (uint32_t& s : m_rtt) s = ms;
  Unlock();
}

int CRingBuffer::TransmitRetries(int sock, const sockaddr_in& peer) {
  Lock();
  uint32_t now = m_clock();
  uint32_t slot = m_tail;
  for (int k = 0; k < kRetryScan && slot != m_head; k++, slot = (slot + 1) % m_slots) {
    Frame& f = m_frames[slot];
    // Only frames that went out: empty slots beyond head are never sent.
    if (f.state < FRAME_STATE_INFLIGHT || f.state > FRAME_STATE_BURST) continue;
    int due = (f.deadline != 0 && (int32_t)(now - f.deadline) > 0) ||
              now - f.txTime > RetryTimeout(f.attempts);
    if (!due) continue;
    if (f.attempts >= kMaxAttempts) {
      Trace("Too many retries on packet: sq:%d\n", SlotSequence(slot));
      Unlock();
      return 0;
    }
    if (!SendSlot(sock, peer, slot)) {
      Unlock();
      return 0;
    }
    Resent(slot, now, FRAME_STATE_RETRANSMIT);
  }
  Unlock();
  return 1;
}

void CRingBuffer::RetransmitBurst(int sock, const sockaddr_in& peer, uint16_t sequence,
                                  uint16_t attempts) {
  Lock();
  uint32_t now = m_clock();
  uint32_t slot = m_tail;
  for (int k = 0; k < kRetryScan && slot != m_head; k++, slot = (slot + 1) % m_slots) {
    if (SlotSequence(slot) == sequence) break;
    Frame& f = m_frames[slot];
    if (f.state == FRAME_STATE_ACKED || f.state == FRAME_STATE_INIT || f.attempts >= attempts)
      continue;
    if (!SendSlot(sock, peer, slot)) break;
    Resent(slot, now, FRAME_STATE_BURST);
  }
  Unlock();
}

uint32_t CRingBuffer::NextRetryDelay() {
  Lock();
  uint32_t now = m_clock();
  uint32_t best = 65535;
  uint32_t slot = m_tail;
  for (int k = 0; k < kRetryScan && slot != m_head; k++, slot = (slot + 1) % m_slots) {
    const Frame& f = m_frames[slot];
    if (f.state < FRAME_STATE_INFLIGHT || f.state > FRAME_STATE_BURST) continue;
    uint32_t timeout = RetryTimeout(f.attempts);
    uint32_t spent = now - f.txTime;
    uint32_t left = spent > timeout ? 0 : timeout - spent;
    if (f.deadline != 0) {
      int32_t d = (int32_t)(f.deadline - now);
      uint32_t dl = d > 0 ? (uint32_t)d : 0;
      if (dl < left) left = dl;
    }
    if (left < best) best = left;
  }
  Unlock();
  return best;
}

// --- receive side ----------------------------------------------------------------

int CRingBuffer::ProcessData(const uint8_t* frame, size_t count, CRUDPLinkServices* link) {
  Lock();
  if (count < 2 || count - 2 > m_params[RUDP_PAYLOAD] || GetU16(frame) >= m_modulus) {
    m_droppedFrames++;
    int has = HasData();
    Unlock();
    return has;
  }
  uint16_t s = GetU16(frame);
  uint32_t payload = (uint32_t)(count - 2);
  // m_nextSeq is the sequence number of the frame at tail.
  uint32_t ahead = (s + m_modulus - m_nextSeq) % m_modulus;
  uint32_t behind = (m_nextSeq + m_modulus - s) % m_modulus;
  uint32_t held = (m_head + m_slots - m_tail) % m_slots;
  uint32_t slot = s % m_slots;
  int store = 1, ack = 1;
  if (ahead < held) {
    store = 0;  // received in order, not yet read
  } else if (behind != 0 && behind <= m_modulus / 2) {
    store = 0;  // already read: a late duplicate, perhaps of a lost ack
  } else if (ahead >= m_slots - 1) {
    // No room without overwriting unread frames: the peer resends it.
    store = ack = 0;
    m_droppedFrames++;
  } else if (m_frames[slot].state == FRAME_STATE_RX_OK) {
    store = 0;  // arrived early before
  }
  if (store) {
    uint8_t* bytes = SlotBytes(slot);
    bytes[0] = RELAY_TX_PACKET;
    memcpy(bytes + 1, frame, count);
    Frame& f = m_frames[slot];
    f.length = payload;
    f.readOffset = 0;
    f.attempts = 0;
    f.txTime = 0;
    f.deadline = 0;
    f.state = FRAME_STATE_RX_OK;
    // Head moves over the run of frames that now follow in order.
    while (m_frames[m_head].state == FRAME_STATE_RX_OK && SlotSequence(m_head) == m_headSeq &&
           (m_head + 1) % m_slots != m_tail) {
      m_head = (m_head + 1) % m_slots;
      m_headSeq = (uint16_t)((m_headSeq + 1) % m_modulus);
    }
  }
  if (ack && link) link->QueueAck(s);
  int has = HasData();
  Unlock();
  return has;
}

int CRingBuffer::Read(uint8_t* buffer, size_t size) {
  Lock();
  size_t copied = 0;
  while (m_tail != m_head) {
    Frame& f = m_frames[m_tail];
    if (f.state != FRAME_STATE_RX_OK || SlotSequence(m_tail) != m_nextSeq) break;
    size_t n = f.length - f.readOffset;
    if (n > size - copied) n = size - copied;
    memcpy(buffer + copied, SlotBytes(m_tail) + 3 + f.readOffset, n);
    f.readOffset += (uint32_t)n;
    copied += n;
    if (f.readOffset < f.length) break;
    f.state = FRAME_STATE_INIT;
    f.attempts = 0;
    f.txTime = f.deadline = 0;
    f.length = f.readOffset = 0;
    m_tail = (m_tail + 1) % m_slots;
    m_nextSeq = (uint16_t)((m_nextSeq + 1) % m_modulus);
  }
  Unlock();
  return (int)copied;
}

// --- counts ----------------------------------------------------------------------

uint32_t CRingBuffer::CountUnacked() {
  Lock();
  uint32_t n = 0;
  for (uint32_t i = m_tail; i != m_head; i = (i + 1) % m_slots)
    if (m_frames[i].state != FRAME_STATE_ACKED) n++;
  Unlock();
  return n;
}

uint32_t CRingBuffer::UnackedBytes() {
  Lock();
  uint32_t n = 0;
  for (uint32_t i = m_tail; i != m_head; i = (i + 1) % m_slots)
    if (m_frames[i].state != FRAME_STATE_ACKED) n += m_frames[i].length;
  Unlock();
  return n;
}

int CRingBuffer::IsAboveHighWater() {
  Lock();
  int above =
      CountUnacked() > m_params[RUDP_UNACKED_HIGH] || FramesInWindow() > m_params[RUDP_WINDOW_HIGH];
  Unlock();
  return above;
}

int CRingBuffer::IsAboveLowWater() {
  Lock();
  int above =
      CountUnacked() > m_params[RUDP_UNACKED_LOW] || FramesInWindow() > m_params[RUDP_WINDOW_LOW];
  Unlock();
  return above;
}

int CRingBuffer::HasData() {
  Lock();
  // Any unread byte in the in-order run counts: a frame without payload at
  // the tail must not hide the frames behind it.
  int has = PendingBytes() > 0;
  Unlock();
  return has;
}

uint32_t CRingBuffer::FreeSlots() {
  return m_slots - FramesInWindow();
}

uint32_t CRingBuffer::PendingBytes() {
  Lock();
  uint32_t n = 0;
  for (uint32_t i = m_tail; i != m_head; i = (i + 1) % m_slots)
    n += m_frames[i].length - m_frames[i].readOffset;
  Unlock();
  return n;
}

uint32_t CRingBuffer::RoomBytes() {
  uint32_t free = FreeSlots();
  if (free > m_slots - 1) free = m_slots - 1;
  return free * m_params[RUDP_PAYLOAD];
}

void CRingBuffer::LogStats() {
  Trace("RB sent %u retx %u dupack %u dropped %u rtt %u\n", m_sentCount, m_retransmitCount,
        m_duplicateAcks, m_droppedFrames, AverageRTT());
}

void CRingBuffer::DumpRX() {
  Lock();
  for (uint32_t i = 0; i < 64 && i < m_slots; i++) Trace("%u:%u ", i, m_frames[i].state);
  Trace("\n");
  Unlock();
}
