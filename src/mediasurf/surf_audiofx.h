// CSurfAudioFX (type 21): a scrolling waveform of the microphone or of the
// intercom audio. Style bit 0 registers the surface with the local media
// server's microphone processors, bit 1 with its playback processors; each
// block they hand over becomes the newest points of a line strip drawn in
// the surface's colour.
//
// Threads: ProcessAudio runs on the audio threads (the recorder's callback,
// "RTSPAudio"), Paint on the render thread. The vertices pass between them
// through one atomic state word: an audio thread takes the free state,
// writes the points and publishes them (release); the render thread takes
// them (acquire), uploads them and frees the state again (release). A block
// that comes while the last one waits to be drawn, or while another audio
// thread writes, is dropped. m_geometryLock (a leaf) guards the sizes and
// the point count that the audio threads read while the message and render
// threads change them.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "media/audioprocessor.h"
#include "surf/surf.h"

class CQVMSG;
class CRTSPServer;

struct AudioFXPayload {
  uint32_t colour = 0x0FFFFFFF;  // 0x00BBGGRR; the top byte is not drawn
  uint32_t value1 = 0;           // not read by anything
  uint32_t value2 = 8000;
  uint32_t points = 200;
  uint32_t value3 = 0;
};

// Colour (3 bytes r, g, b), u32, u32, point count, u32. False when the
// message ends first.
bool ReadAudioFXPayload(CQVMSG* msg, AudioFXPayload* out);

// The points of the waveform: each sample s becomes
// y = s x (h / 2) / 8000 + h / 2 (integer arithmetic) held to 0..h, point k
// sits at x = k x w / points. A block at least as long as the line fills it
// with its last samples; a shorter one moves the points left by its length
// and fills the end.
class CWaveform {
 public:
  // More points than any screen has pixels across: the bound keeps a
  // controller's count from sizing the arrays.
  static constexpr uint32_t kMaxPoints = 16384;

  static int32_t SampleY(int16_t sample, int32_t height);
  // A count of 0 clears the line; above kMaxPoints it is kMaxPoints. A new
  // count starts a new line of zeros.
  void Process(const int16_t* samples, uint32_t count, int32_t width, int32_t height,
               uint32_t points);
  uint32_t Points() const { return m_points; }
  // x, y, z per point.
  const float* Vertices() const { return m_vertices.data(); }

 private:
  std::vector<float> m_vertices;
  uint32_t m_points = 0;
};

class CSurfAudioFX : public CSurf, public CAudioProcessor {
 public:
  static constexpr uint32_t kFrameMs = 30;
  enum : uint32_t { kStyleMic = 0x1, kStylePlayback = 0x2 };

  CSurfAudioFX(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfAudioFX() override;

  void SetStyle(uint32_t style) override;
  int SetRect(int index, const CQVRect& rect, int noRedraw) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  // CAudioProcessor (audio threads).
  void ProcessAudio(const int16_t* samples, uint32_t count, uint32_t rate, uint32_t bits) override;

  // For callers and tests.
  const AudioFXPayload& Payload() const { return m_payload; }
  // Points waiting for the render thread (their vertices may then be read).
  bool HasNewData() const { return m_state.load(std::memory_order_acquire) == kReady; }
  const CWaveform& Waveform() const { return m_wave; }
  // The buffer drawn (0 or 1) and the GL names.
  int GetCurrentBuffer() const { return m_current; }
  uint32_t GetBuffer(int i) const { return m_buffers[i & 1]; }

 private:
  enum : uint32_t { kFree = 0, kWriting = 1, kReady = 2 };
  struct Geometry {
    int32_t width[2] = {0, 0};
    int32_t height[2] = {0, 0};
    int orientation = 0;
    uint32_t points = 200;
  };
  // Render thread, with new points: into buffer i.
  void Upload(int i);
  void Unregister();

  AudioFXPayload m_payload;
  CRTSPServer* m_server = nullptr;  // the server registered with

  std::mutex m_geometryLock;
  Geometry m_geometry;  // m_geometryLock

  std::atomic<uint32_t> m_state{kFree};
  CWaveform m_wave;  // written in kWriting, read in kReady

  // Render thread.
  uint32_t m_buffers[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t m_bufferPoints[2] = {0, 0};
  int m_current = 0;
};

CSurf* MakeAudioFXSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                       uint32_t code);
