// Live backgrounds: the model base that every animated background derives
// from, the seam through which a model reaches its window (clock, viewport,
// the screen's frame buffer, reports), the text parsers of the controller's
// parameters and the random interpolations the models share.
//
// A model is made by CreateBackgroundModel, given its parameters
// (SetParam) and model data (Init) on the thread that reads controller
// messages, then set up once (Setup) and drawn per frame (Render) on the
// render thread. SetParam and Init make no GL call. Random numbers come
// from the process-wide rand(), which the client never seeds.
#pragma once

#include <stdint.h>

#include "util/qvrect.h"

class CGLDIB;
class CQVMSG;
class CRectStack;
struct RenderContext;

// What a model asks of the window that shows it.
class CBackgroundEnv {
 public:
  virtual ~CBackgroundEnv() {}
  // Monotonic milliseconds (differences modulo 2^32).
  virtual uint32_t NowMs() = 0;
  // Render thread: the viewport back on the screen after an off-screen draw.
  virtual void SetViewport() = 0;
  // The frame buffer that is the screen (0 in a window).
  virtual uint32_t ScreenFramebuffer() = 0;
  // A report to the controller; the message stays the caller's.
  virtual void SendReport(CQVMSG* msg) = 0;
};

// The system monotonic clock, no viewport change, frame buffer 0, reports
// dropped. Models use it until they are given another.
CBackgroundEnv* DefaultBackgroundEnv();

struct IntPair {
  int32_t x, y;
};
struct FloatPair {
  float a, b;
};

// Decimal numbers separated by commas ("text that is not a number" gives 0;
// out-of-range numbers are held to the int range).
// red | green << 8 | blue << 16 (not clamped: above 255 spills over); 0
// unless both commas are there.
uint32_t ParseColorTriplet(const char* text);
// red | green << 8 | blue << 16 | alpha << 24; 0 unless all three commas.
uint32_t ParseColorQuad(const char* text);
// (x, y); y = 0 without a comma.
IntPair ParseIntPair(const char* text);
// (a, b); (0, 0) without a comma.
FloatPair ParseFloatPair(const char* text);
// "x1,y1,x2,y2" with inclusive corners -> (x1, y1, x2 - x1 + 1, y2 - y1 + 1);
// all zero unless all three commas.
CQVRect ParseRectCorners(const char* text);
// One decimal integer as the standard conversion reads it, held to int.
int32_t ParseDecimal(const char* text);

// (a t + b (1000 - t)) / 1000 with t = rand() % 1000.
int32_t RandomLerpInt(int32_t a, int32_t b);
// Per byte (c2 (255 - t) + c1 t) / 255 with t = rand() % 255.
uint32_t RandomLerpColor(uint32_t c1, uint32_t c2);
// t a + (1 - t) b with t = (rand() % 1000) / 1000.
float RandomLerpFloatPair(FloatPair range);
// Each of x, y, width, height = (A t + B (1000 - t)) / 1000.
CQVRect LerpRect(int32_t t, const CQVRect& a, const CQVRect& b);
// Red, green, blue = (c2 (1000 - t) + c1 t) / 1000; no alpha byte.
uint32_t LerpColorRGB(int32_t t, uint32_t c1, uint32_t c2);

// Model data blocks: n bytes at the read position, the position moved past
// them and their padding to 4. A length beyond the payload gives null and
// moves the position to the end, so that nothing further is read.
const uint8_t* TakeModelBlock(CQVMSG* msg, uint32_t n);

// Blanks every "precision " statement (to the end of its line) of a shader
// written for embedded GL, in place.
void StripPrecision(char* source);

class CBackgroundModel {
 public:
  static constexpr uint32_t kNoName = 0xFFFFFFFF;
  // The sprite arrays and buffers are sized from "SpriteCount"; larger
  // counts are held here, negative ones are 0.
  static constexpr int32_t kMaxSprites = 4096;

  CBackgroundModel();
  CBackgroundModel(const CBackgroundModel&) = delete;
  CBackgroundModel& operator=(const CBackgroundModel&) = delete;
  // Any thread: makes no GL call. Every GL name the model holds goes to
  // the deletion queues (CGLDeleteQueues), for the render pass to delete.
  virtual ~CBackgroundModel();

  virtual void SetParam(const char* name, const char* value);
  // Model data after the parameter list; none here.
  virtual void Init(CQVMSG* msg) {}
  virtual void Setup(int width, int height) = 0;
  virtual void Render(int alpha, int width, int height, CRectStack* clip, const float* matrix,
                      RenderContext* ctx, int ownTarget) = 0;
  // The GL context is gone: every name is forgotten without a GL call.
  virtual void ForgetGL();

  // The window's seam; the clock of a model's start is read from it.
  virtual void SetEnv(CBackgroundEnv* env) { m_env = env ? env : DefaultBackgroundEnv(); }
  CBackgroundEnv* Env() const { return m_env; }

  // Off-screen frame buffer of width x height (colour texture only); the
  // screen's frame buffer is bound again afterwards. False (and nothing
  // kept) when GL calls it incomplete.
  bool CreateFrameBuffer(int width, int height);
  // Binds `frameBuffer` (0 = the screen) and draws the frame-buffer texture
  // with the blit quad.
  void DrawFrameBuffer(uint32_t frameBuffer, const float* matrix, int alpha, RenderContext* ctx);
  // Queues the frame buffer, its texture and the blit quad for deletion;
  // any thread.
  void DeleteFrameBuffer();
  // The projection that maps (0..w, 0..h, z 0) onto the frame buffer, y
  // down.
  static void BuildPerspective(float* out, int width, int height);

  // --- Shared parameters (read by the models and by tests) -----------------
  int32_t spriteCount = 1;
  uint32_t shape = 0;  // 1 hexagons
  uint32_t colour1 = 0, colour2 = 0;
  IntPair origin1{0, 0}, origin2{0, 0};
  IntPair originSpread1{0, 0}, originSpread2{0, 0};
  int32_t originDistribution = 0, originDistributionWeight = 0;
  int32_t size1 = 0, size2 = 0;
  int32_t ttl1 = 0, ttl2 = 0;
  int32_t move1 = 0, move2 = 0;
  float rampIn = 0.0f, rampOut = 1.0f;
  float alphaFactL = 1.0f, alphaFactR = 1.0f;
  float alphaMax = 1.0f;
  int32_t edgeSoftness = 0;
  int32_t edgeAlphaFact = 100;
  int32_t windX = 0, windY = 0;
  float rotation = 0.0f;
  int32_t scale = 0;
  uint32_t quadBuffer = kNoName;
  int32_t fbWidth = 0, fbHeight = 0;
  uint32_t frameBuffer = kNoName;
  uint32_t fbTexture = kNoName;
  uint32_t renderBuffer = kNoName;
  uint32_t blitBuffer = kNoName;
  uint32_t scaleMode = 0;  // 1 linear filtering of the frame-buffer texture
  float fbMatrix[16];
  CGLDIB* texture = nullptr;
  uint32_t renderMode = 0;  // 1 "Alpha"
  uint32_t particleBuffer = kNoName;

 protected:
  // Shared by the shader models: the frame buffer sized for (fbw, fbh) is
  // bound with its viewport, a blit quad of (x0, y0)-(x1, y1) made with it.
  // False when no complete frame buffer could be had (then draw directly).
  bool BindFrameBuffer(int fbw, int fbh, float x0, float y0, float x1, float y1);

  CBackgroundEnv* m_env;
  // The size whose frame buffer GL refused: not tried again until it
  // changes.
  int32_t m_fbRefusedW = -1, m_fbRefusedH = -1;
};

// The model for a "Model" value, or null for an unknown name (exact,
// case-sensitive). cornerRadius goes to the effect models.
CBackgroundModel* CreateBackgroundModel(const char* name, int32_t cornerRadius);
