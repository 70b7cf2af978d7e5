// What the user is told while this machine's camera or microphone is sent
// to other viewers: every start and stop, with the number of viewers. The
// base writes one line to standard output; the main window shows it too.
#pragma once

class CCaptureIndicator {
 public:
  enum Device { CAMERA = 0, MICROPHONE = 1 };
  virtual ~CCaptureIndicator() {}
  // `on`: the device runs; `viewers`: sessions that receive it.
  virtual void OnCapture(int device, int on, int viewers);
};

// Starts and stops the local camera (the main window's StartCamera and
// StopCamera; the shell's capture then hands frames to the server).
class CCameraControl {
 public:
  virtual ~CCameraControl() {}
  virtual void StartCamera(unsigned value) = 0;
  virtual void StopCamera() = 0;
};
