// `CEchoCanceller`: acoustic echo cancelling with noise suppression for the
// voice unit, frame by frame; the platform provides it (speexdsp).
#pragma once

#include <stdint.h>

#include <memory>

class CEchoCanceller {
 public:
  virtual ~CEchoCanceller() {}
  // One frame: the microphone, the far end played at the same time, and the
  // cleaned microphone (frame-size samples each).
  virtual void Process(const int16_t* mic, const int16_t* far, int16_t* out) = 0;
  virtual int FrameSize() const = 0;
};

class CEchoCancellerFactory {
 public:
  virtual ~CEchoCancellerFactory() {}
  // frame and tail in samples at `rate`; null when none can be made.
  virtual std::unique_ptr<CEchoCanceller> Create(int rate, int frame, int tail) = 0;
};
