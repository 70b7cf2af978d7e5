// CSurfRTSP (type 19): a live camera. Its payload carries a stream profile;
// while the surface is visible, enabled and its window active, the thread
// "RTSP Playback" runs one RTSP session after another for the profile's
// codec (H.264, VP8 or Motion JPEG) and puts the decoded frames into the
// surface's render object, which the render thread uploads and draws. With
// the relay styles the thread "STUN Thread" first obtains a media address
// pair and reports it (20300); the controller answers with the peer's pair.
//
// Threads and locks:
// - the state word is atomic: the message thread, the playback thread and
//   the render thread each set and clear bits of it; the style and the
//   client size are mirrored in atomics for the playback thread;
// - m_objectLock (the surface's own, a leaf but for the render objects'
//   hand-over locks) guards the render objects and the decoders' lifetimes:
//   the playback thread decodes outside it and only hands a picture over
//   under it, the render thread uploads and draws under it, so a draw never
//   waits out a decode;
// - each picture handed over asks the scene for one frame (RequestRedraw,
//   which only tries the render-tree lock): the window redraws at the
//   stream's rate;
// - stopping never kills a thread: the session's CRTSP is told to finish
//   (its packet wait ends at once, TEARDOWN still goes out with a short
//   answer wait); a stop that joins aborts it as well (every wait ends at
//   once), so the join never waits on the camera. The playback thread
//   never takes the scene's render-tree lock, so a caller holding it may
//   join, but a join can wait out what no abort ends (the relay stream's
//   connect, a name lookup): the payload (which the dispatcher reads under
//   the render-tree lock) therefore joins nothing. It swaps the profile and
//   the relay stream and ends the current session; each session plays a
//   snapshot of the profile and holds its own reference of the relay
//   stream, and the thread goes on with the new payload once the old
//   session's call returns;
// - removed from the tree, the surface tells both threads to stop when the
//   scene first tries to free it (StillInUse) and stays in the scene's
//   garbage until they have ended; the relay query of "STUN Thread" ends
//   within a wait slice of that (no frame waits for it), and the thread
//   that ends last asks for the frame that frees the surface;
// - render objects are released on the render thread, through the scene's
//   render-object garbage.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/videodecoder.h"
#include "mediasurf/statstext.h"
#include "mediasurf/streamstats.h"
#include "mediasurf/surfpayload.h"
#include "mediasurf/videoview.h"
#include "surf/surf.h"

class CRTSP;
class CRTSPProfile;
class CTURNStream;

class CSurfRTSP : public CSurf, public CRenderObjectOwner, public CVideoDecoderSink {
 public:
  // State word.
  enum : uint32_t {
    kRunRequested = 0x01,
    kSessionRunning = 0x02,
    kEnabled = 0x04,
    kVideoRunning = 0x08,
    kPayloadRead = 0x10,
    kFramePending = 0x20,
    kPictureShown = 0x40,
  };
  // Style bits.
  enum : uint32_t {
    kStyleFitClient = 0x10000,  // with 0x20000: JPEG pictures at most the client size
    kStyleFitClient2 = 0x20000,
    kStyleRelayPair = 0x40000,  // media through an address pair from the controller
    kStyleFixedPort = 0x80000,  // media on UDP port 9500 + the style's top byte
    kStyleTurn90 = 0x100000,
    kStyleCannotGo = 0x200000,  // set when the decoder gives up on the stream
    kStyleKeyUnitsOnly = 0x400000,
    kStyleTurn270 = 0x800000,
  };
  static constexpr uint32_t kPacketBuffer = 32000;
  static constexpr uint32_t kInterleavedJPEGBuffer = 128000;
  static constexpr uint32_t kH264LostMs = 5001;
  static constexpr uint32_t kVP8LostMs = 2001;
  static constexpr uint32_t kJPEGLostMs = 5001;
  static constexpr uint16_t kFixedPortBase = 9500;

  CSurfRTSP(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1, uint32_t kind);
  ~CSurfRTSP() override;

  // --- CSurf ---------------------------------------------------------------------
  CSurf* CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                     const CQVRect& rect1) override;
  int SetAlpha(uint32_t alpha, int noRedraw) override;
  void PrepareRender() override;
  // The picture on a render delegate's triangles (surf_renderdelegate.cpp).
  int PreparePicture(float* uScale, float* vScale) override;
  int RenderWithBuffer(const RenderContext* ctx, const float* matrix, int alpha, uint32_t buffer,
                       int count) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX, int32_t panY,
               int index) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnVisibilityChanged() override;
  void OnDisconnect() override;
  void OnStreamInfo(CQVMSG* msg) override;
  void OnAnimation(CSurfAnimation* animation) override;
  void SetActive(uint32_t active) override;
  void SetStyle(uint32_t style) override;
  void OnCustomMessage(CQVMSG* msg) override;
  bool StillInUse() override;
  // Colour index 3 is the picture's rotation; 0 to 2 have no colour here.
  // Scripts turn it as rotation index 3 (degrees, handed to the render
  // object); rotation indices 0 to 2 turn the surface as the base does.
  void SetRotation(int index, int32_t degrees) override;
  int32_t GetRotation(int index) override;

  // --- CVideoDecoderSink ------------------------------------------------------------
  void OnVideoFrame(YUVFrameDesc* frame) override;

  // --- CRenderObjectOwner (the caller holds m_objectLock: decoders call
  // these from inside Decode) ------------------------------------------------
  CRenderObject* GetRenderObject() override { return m_render; }
  void DiscardRenderObject(CRenderObject* object) override;
  void SetRenderObject(CRenderObject* object) override { m_render = object; }
  CRenderObject* AllocRenderObjectYUV() override;
  int GetOwnerKind() override { return 3; }

  // --- For callers and tests ---------------------------------------------------------
  uint32_t GetState() const { return m_state.load(); }
  // "RTSP Playback" has been started and has not finished.
  bool IsPlaying();
  // Ends a playback thread at once (its session aborted) and joins it.
  void StopPlayback();
  // The statistics text as it would be shown.
  std::string GetStatsText();
  std::string GetCodecName();
  uint32_t GetOrientationMode() const { return m_orientationMode.load(); }
  ZoomView GetZoomView();
  uint32_t GetRotationDegrees() const { return m_rotationDegrees.load(); }
  VideoSize GetDisplayedSize();
  int GetRelaySocket();

 protected:
  // The H.264 sessions' decoder (playback thread).
  virtual std::unique_ptr<CVideoDecoder> MakeH264Decoder();

 private:
  // Threads.
  static void PlaybackMain(CSurfRTSP* self);
  static void StunMain(CSurfRTSP* self);
  // False when the thread has nothing to play (no profile, codec 0).
  bool RunRTSP();
  void RunH264();
  void RunVP8();
  void RunMJPEG();
  // Steps 2-4 of every session: the relay stream opened, a CRTSP made and
  // driven to PLAY. Null when a step failed or the surface stops.
  std::unique_ptr<CRTSP> OpenSession(bool checkRun);
  void CloseSession(std::unique_ptr<CRTSP>& rtsp, bool teardown);
  void StartPlayback();
  // Clears the run bits and aborts the session; waits for nothing.
  void SignalStop();
  void StartStun();
  void JoinStun();
  // Waits ms unless the surface stops meanwhile; false when it stopped.
  bool WaitUnlessStopped(uint32_t ms);
  bool Stopping() const { return m_stopping.load() || m_discarded.load(); }
  // The session ends: the thread stops, or a payload came after it began.
  bool SessionEnded() const { return Stopping() || m_payloadCount.load() != m_sessionCount.load(); }
  // Takes the payload for the next session (playback thread); false without
  // a profile.
  bool TakeSessionPayload();
  // A new payload: the session under way ends (its CRTSP aborted); waits
  // for nothing.
  void EndSession();
  void AfterThread();
  // A relay-pair or fixed-port camera without its addresses (playback
  // waits for them).
  bool WaitsForAddresses();
  // A media socket the payload replaced: closed at once, or by the
  // playback thread once its session is over (m_addrLock held).
  void RetireSocketLocked(int socket, bool inUse);
  void CloseRetiredSockets();
  // The last act of a thread: a removed surface waits for its next frame.
  void AskForFrameIfDiscarded();

  // Frames and reports. UploadFrame: m_objectLock held; RequestFrame after
  // it is let go.
  void UploadFrame(const YUVFrameDesc& frame);
  void RequestFrame();
  void ReportVideoSize(uint32_t width, uint32_t height);
  void SetVideoRunning(bool running);
  void SendReport(uint16_t msgId, const uint32_t* values, int count);
  void CountReceivedBytes(uint32_t n);
  void UpdateOverlayStats();
  void SetStatsText(const std::string& text);
  // True when a picture is pending upload; `shown` gets the size to report,
  // or 0 x 0 (pictures decoded to RGB report none).
  bool DecodeJPEGFrame(const uint8_t* frame, uint32_t length, VideoSize* shown);
  bool HasRelayStream();
  // The discard path of the owner interface: the scene's garbage.
  void DeleteH264Decoder();
  uint32_t Now();
  bool HasRelay();
  // The zoom factor also becomes the base's current scale.
  void ApplyZoom(ZoomView view);
  // The style and the client size as the playback thread reads them (the
  // tree's own fields change under the render-tree lock, which it never
  // takes).
  uint32_t Style() const { return m_styleSeen.load(); }
  void NoteClientSize();

  std::atomic<uint32_t> m_state{kEnabled};
  std::atomic<uint32_t> m_orientationMode{0};
  std::atomic<uint32_t> m_rotationDegrees{0};
  std::atomic<uint32_t> m_videoParam{0};
  std::atomic<uint32_t> m_styleSeen{0};
  std::atomic<uint64_t> m_clientSeen{0};  // height << 32 | width of orientation 0

  // Render objects and decoders (m_objectLock).
  std::mutex m_objectLock;
  std::mutex m_runningLock;  // SetVideoRunning's change and report
  CRenderObject* m_render = nullptr;
  CRenderObject* m_linked = nullptr;
  bool m_renderIsRGB = false;
  std::unique_ptr<CVideoDecoder> m_h264;
  std::unique_ptr<CVideoDecoder> m_jpeg;
  ZoomView m_zoom;  // handed to the render object on the render thread
  bool m_zoomDirty = false;
  bool m_rotationDirty = false;
  const CRenderObject* m_configured = nullptr;  // the object zoom and rotation went to

  // Payload: the profile and the relay stream under m_addrLock, with the
  // payload count that a session compares with its own; the crop minimum
  // under m_objectLock.
  std::shared_ptr<CRTSPProfile> m_profile;
  CropMinimum m_crop;
  TURNStreamRef m_relay;
  std::atomic<uint32_t> m_payloadCount{0};
  // The session's own (playback thread): its profile, the payload count it
  // started with, its reference of the relay stream.
  std::shared_ptr<CRTSPProfile> m_sessionProfile;
  std::atomic<uint32_t> m_sessionCount{0};
  TURNStreamRef m_sessionRelay;

  // Relay addressing (m_addrLock).
  std::mutex m_addrLock;
  int m_relaySocket = -1;
  std::vector<int> m_retiredSockets;
  uint8_t m_ownPair[32] = {};
  uint8_t m_peerPair[32] = {};

  // Thread control: m_controlLock orders starts and joins; m_activeLock
  // makes "the thread is ending" and "the run bit is set again" exclusive
  // (it comes before m_addrLock).
  std::mutex m_controlLock;
  std::mutex m_activeLock;
  bool m_playbackActive = false;
  std::thread m_playback;
  std::thread m_stun;
  std::atomic<bool> m_stunActive{false};
  std::atomic<bool> m_stopping{false};
  // Set for good once the surface is removed or deleted; also the cancel
  // flag of the relay query.
  std::atomic<int> m_discarded{0};
  std::mutex m_waitLock;
  std::condition_variable m_waitCv;
  std::mutex m_sessionLock;
  CRTSP* m_session = nullptr;

  // Playback thread only.
  CSizeReport m_sizeReport{VideoSize{320, 240}};
  std::mutex m_sizeLock;

  // Statistics (m_statsLock: the playback thread counts bytes, the render
  // thread frames; the text's own lock comes after it).
  std::mutex m_statsLock;
  CStreamStats m_stats;
  std::string m_codecName = "UNKNOWN";
  CStatsText m_statsText;
};

CSurf* MakeRTSPSurf(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                    uint32_t code);
// Adds the media surfaces to the surface type table (programs, at start-up).
void RegisterMediaSurfTypes();
