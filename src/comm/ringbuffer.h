// One window of the reliable-UDP link: the send window keeps every frame
// until it is acknowledged and retransmits it on time-outs taken from
// measured round trips; the receive window stores arriving frames by
// sequence number and hands out the bytes of those that arrived in order.
//
// A sequence number s lives in slot s mod slots; sequence numbers run modulo
// the largest multiple of the slot count not above 32767. A slot holds one
// frame as sent: type, u16 sequence, payload, and for type 129 a trailing u16
// acknowledgement.
//
// Locking: every field is guarded by the window's own recursive lock (Lock,
// Unlock), which each operation takes; a caller may hold it across several
// operations to act on a consistent view. Lock order: window lock, then the
// link's acknowledgement lock (taken through CRUDPLinkServices).
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "comm/relaypackets.h"
#include "util/qvcritical.h"

// What a window needs from its link: the pending acknowledgements.
class CRUDPLinkServices {
 public:
  virtual ~CRUDPLinkServices() {}
  // The oldest pending acknowledgement, removed; 0xFFFF when none waits.
  virtual uint16_t PopAck() = 0;
  // Queues an acknowledgement of sequence number s.
  virtual void QueueAck(uint16_t s) = 0;
};

enum RUDPFrameState : uint32_t {
  FRAME_STATE_INIT = 0,
  FRAME_STATE_INFLIGHT = 1,
  FRAME_STATE_RETRANSMIT = 2,
  FRAME_STATE_BURST = 3,
  FRAME_STATE_ACKED = 4,
  FRAME_STATE_RX_OK = 5,
};

// Window parameters, in wire order.
enum RUDPParam {
  RUDP_PAYLOAD = 0,
  RUDP_UNACKED_HIGH = 1,
  RUDP_UNACKED_LOW = 2,
  RUDP_WINDOW_HIGH = 3,
  RUDP_WINDOW_LOW = 4,
  RUDP_SLOTS = 5,
};

// Parameters a window accepts: a frame fits the link's 2048-byte receive
// buffer, the slot count keeps the sequence modulus above one lap and the
// store bounded, and every water mark lies inside the window in order.
int ValidateWindowParams(const uint32_t params[kWindowParamCount]);

class CRingBuffer {
 public:
  static constexpr int kRttSamples = 16;
  static constexpr uint32_t kInitialRtt = 1000;
  static constexpr uint16_t kMaxAttempts = 11;
  static constexpr uint16_t kNoAck = 0xFFFF;
  static constexpr size_t kMaxDatagram = 2048;
  static constexpr int kRetryScan = 4;

  struct Frame {
    size_t offset;         // of the frame in the store
    uint32_t readOffset;   // receive side: payload bytes delivered
    uint32_t length;       // payload bytes
    uint16_t attempts;     // transmissions
    uint32_t txTime;       // of the last transmission
    uint32_t deadline;     // 0 = none
    uint32_t state;        // RUDPFrameState
    uint16_t retxNextSeq;  // next sequence at the last retransmission
  };

  // Invalid parameters are replaced by the connected client's defaults.
  explicit CRingBuffer(const uint32_t params[kWindowParamCount]);
  virtual ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // Empties the window and takes new parameters (validated: 0 leaves the
  // window as it was).
  int Reset(const uint32_t params[kWindowParamCount]);

  // The clock the window reads; tests replace it.
  typedef uint32_t (*Clock)();
  void SetClock(Clock clock) { m_clock = clock; }

  void Lock() { m_lock.Lock(); }
  void Unlock() { m_lock.Unlock(); }

  // --- send side ---
  // Cuts bytes into frames and sends each, stopping while the window is
  // above high water. Bytes taken (possibly fewer), 0 for length 0, -1 when
  // a send failed.
  int Write(const uint8_t* data, size_t length, int sock, const sockaddr_in& peer,
            CRUDPLinkServices* link, int repeat);
  // Marks acknowledged frames; always 1.
  int ProcessACK(const uint16_t* sequences, int count, int sock, const sockaddr_in& peer);
  // Resends what is due; 0 when the link must fail (send error or a frame
  // due after kMaxAttempts transmissions).
  int TransmitRetries(int sock, const sockaddr_in& peer);
  void RetransmitBurst(int sock, const sockaddr_in& peer, uint16_t sequence, uint16_t attempts);

  // --- receive side ---
  // Stores a data frame (the bytes after its type byte). Returns whether the
  // tail frame holds unread bytes. Frames shorter than their header, longer
  // than a slot, with an impossible sequence number or beyond the window are
  // dropped without acknowledgement; a duplicate is acknowledged, not stored.
  int ProcessData(const uint8_t* frame, size_t count, CRUDPLinkServices* link);
  // Copies bytes of in-order frames; the count, 0 when none is ready.
  int Read(uint8_t* buffer, size_t size);

  // --- counts ---
  int IsAboveHighWater();
  int IsAboveLowWater();
  int HasData();
  uint32_t FreeSlots();
  uint32_t PendingBytes();
  uint32_t CountUnacked();
  uint32_t FramesInWindow();
  uint32_t UnackedBytes();
  uint32_t RoomBytes();
  uint32_t AverageRTT();
  // Milliseconds until the first of up to four frames from the tail is due;
  // 0 when one is due, 65535 for an empty window.
  uint32_t NextRetryDelay();
  // The time-out of a frame after `attempts` transmissions.
  uint32_t RetryTimeout(uint16_t attempts);
  void SetRttSamples(uint32_t ms);

  // Snapshots for diagnostics and tests, each read under the window lock.
  uint32_t Param(int index) const { return Locked(m_params[index]); }
  uint32_t Modulus() const { return Locked(m_modulus); }
  uint16_t NextSequence() const { return Locked(m_nextSeq); }
  uint16_t LastAcked() const { return Locked(m_lastAcked); }
  uint32_t Tail() const { return Locked(m_tail); }
  uint32_t Head() const { return Locked(m_head); }
  Frame FrameAt(uint32_t slot) const { return Locked(m_frames[slot]); }
  uint32_t FramesSent() const { return Locked(m_sentCount); }
  uint32_t Retransmissions() const { return Locked(m_retransmitCount); }
  uint32_t DuplicateAcks() const { return Locked(m_duplicateAcks); }
  uint32_t DroppedFrames() const { return Locked(m_droppedFrames); }
  void LogStats();
  void DumpRX();

  static uint32_t ModulusFor(uint32_t slots) { return 32767 / slots * slots; }

 private:
  template <typename T>
  T Locked(const T& field) const {
    m_lock.Lock();
    T copy = field;
    m_lock.Unlock();
    return copy;
  }
  void Build(const uint32_t params[kWindowParamCount]);
  uint8_t* SlotBytes(uint32_t slot) { return &m_store[m_frames[slot].offset]; }
  uint16_t SlotSequence(uint32_t slot) { return GetU16(SlotBytes(slot) + 1); }
  size_t WireLength(uint32_t slot);
  int SendSlot(int sock, const sockaddr_in& peer, uint32_t slot);
  void Resent(uint32_t slot, uint32_t now, uint32_t state);
  void TakeRttSample(uint32_t ms);
  int InWindow(uint32_t slot) const;

  mutable CQVCritical m_lock;
  Clock m_clock;
  uint32_t m_params[kWindowParamCount];
  std::vector<uint8_t> m_store;
  std::vector<Frame> m_frames;
  uint32_t m_slots;
  uint32_t m_slotSize;
  uint32_t m_modulus;
  uint32_t m_tail;
  uint32_t m_head;
  uint16_t m_nextSeq;  // send side: next frame; receive side: the frame at tail
  uint16_t m_headSeq;  // receive side: the frame head waits for
  uint16_t m_lastAcked;
  uint32_t m_created;
  uint32_t m_lastSend;
  uint32_t m_lastWrite;
  uint32_t m_rtt[kRttSamples];
  uint32_t m_rttIndex;
  uint32_t m_sentCount;
  uint32_t m_retransmitCount;
  uint32_t m_duplicateAcks;
  uint32_t m_droppedFrames;
};
