// CSurfLiveBackground: the live-background surface (type codes 49 and 65).
// Its payload names a background model and hands it parameters and model
// data; the model draws, and the surface paces the frame loop with a
// frame-rate request while it is visible and not transparent. Type 65 also
// rounds the corners of the shader models by a radius from its payload.
#pragma once

#include "surf/surf.h"

class CBackgroundModel;
class CBackgroundEnv;

enum : uint32_t {
  LIVEBG_REGISTERED = 0x1,  // the frame-rate request is held
  LIVEBG_CHECK_VISIBLE = 0x2,
  LIVEBG_SETUP = 0x4,
  LIVEBG_ACTIVE = 0x8,  // a payload has been read
};

// Style bit: the model is set up for the surface's own size instead of the
// window's.
constexpr uint32_t kLiveBgOwnSize = 0x40000;

class CSurfLiveBackground : public CSurf {
 public:
  CSurfLiveBackground(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                      uint32_t code);
  // Render thread (the scene's garbage): the model's GL objects go with it.
  ~CSurfLiveBackground() override;

  int SetAlpha(uint32_t alpha, int noRedraw) override;
  void SetAlphaQuiet(uint32_t alpha) override;
  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnTimer() override;
  // An alpha animation (type 7) starts or stops the pacing whether or not
  // a payload was read.
  void OnAnimation(CSurfAnimation* animation) override;

  void StartTimer();
  void StopTimer();
  static CBackgroundModel* CreateModel(const char* name, int32_t cornerRadius);

  CBackgroundModel* GetModel() const { return m_model; }
  uint32_t GetState() const { return m_state; }
  uint32_t GetFrameDwell() const { return m_frameDwell; }
  int32_t GetCornerRadius() const { return m_cornerRadius; }

 private:
  // Alpha changes start or stop the pacing once a payload was read.
  void PaceForAlpha(uint32_t alpha);

  CBackgroundModel* m_model = nullptr;
  uint32_t m_state = 0;
  uint32_t m_frameDwell = 1000;
  int32_t m_cornerRadius = 0;
  CBackgroundEnv* m_env;
};
