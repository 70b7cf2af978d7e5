// A connected pair of local stream sockets that wakes a thread blocked on
// network input: another thread calls Signal, and the read end, waited on
// beside the network sockets, becomes readable.
//
// Locking: none needed. Signal may be called from any thread; Wait, Drain and
// the read end belong to the one thread that reads the pair.
#pragma once

class CSockPair {
 public:
  // On failure both ends are -1.
  CSockPair();
  virtual ~CSockPair();
  CSockPair(const CSockPair&) = delete;
  CSockPair& operator=(const CSockPair&) = delete;

  // Queues one zero byte; never blocks and never raises SIGPIPE. True while
  // a wake-up is pending for the reader; false without a pair or once the
  // read end is shut.
  int Signal();
  // True when a signal arrives within ms (one byte is consumed). Without a
  // pair it sleeps 100 ms and returns false, so a loop around it does not spin.
  int Wait(unsigned int ms);
  // When readable right now, consumes up to 256 pending bytes and returns true.
  int Drain();

  // The end to wait on beside other sockets; -1 without a pair.
  int ReadSocket() const { return m_read; }

 private:
  int m_read;
  int m_write;
};
