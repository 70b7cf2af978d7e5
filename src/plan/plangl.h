// CPlanGL: the one road from floor-plan entities to GL. Entities build their
// geometry as vertex arrays and hand them here as static buffers; every draw
// of an entity is one call below. The plan view installs the back end on its
// shader set; tests install a recording one, so the model is tested without
// GL.
//
// Threads: everything but QueueDeleteBuffer runs on the render thread with the
// GL context current. QueueDeleteBuffer may be called from any thread (entity
// destructors): it only queues the name for deletion on the render thread.
// A back end outlives every entity whose buffers it made. A draw with
// kPlanNoBuffer or no vertices draws nothing.
#pragma once

#include <stdint.h>

// Buffer name of an entity that has none.
constexpr int32_t kPlanNoBuffer = -1;

// Primitive modes and blend factors carry GL's own values, so a back end
// passes them through unchanged.
enum : int32_t {
  kPlanLines = 0x0001,
  kPlanLineStrip = 0x0003,
  kPlanTriangles = 0x0004,
  kPlanTriangleStrip = 0x0005,
  kPlanTriangleFan = 0x0006,
};
enum : int32_t {
  kPlanBlendDefault = -1,  // the shader's own blending
  kPlanOne = 0x0001,
  kPlanSrcAlpha = 0x0302,
  kPlanOneMinusSrcAlpha = 0x0303,
};
// Blend modes of the flat-colour shader: 0 normal, 1 additive.
enum : int32_t { kPlanBlendNormal = 0, kPlanBlendAdditive = 1 };

// The light of lit walls and stairs: position (x, y, z, 6000) and unit
// direction (dx, dy, dz, 1). The plan view sets it every frame.
struct PlanLight {
  float position[4];
  float direction[4];
};

// A texture that an image entity draws with.
struct PlanTexture {
  uint32_t name;
  bool hasAlpha;
  float su, sv;  // image size over texture size
};

class CPlanGL {
 public:
  virtual ~CPlanGL() {}

  // A GL_STATIC_DRAW array buffer holding `bytes` bytes; kPlanNoBuffer when
  // none could be made.
  virtual int32_t MakeBuffer(const void* data, uint32_t bytes) = 0;
  // Deletes a buffer now (a geometry rebuild on the render thread).
  virtual void DeleteBuffer(int32_t name) = 0;
  // Queues a buffer for deletion by the render thread; any thread. The
  // graphic store's deletion queue unless a back end has its own.
  virtual void QueueDeleteBuffer(int32_t name);

  virtual void LineWidth(float width) = 0;
  virtual void DepthMask(bool write) = 0;

  // Flat colour (0x00BBGGRR), alpha 0-255, positions of three floats at
  // offset 0 of each `stride`-byte vertex.
  virtual void DrawFill(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                        int32_t mode, uint32_t count, uint32_t stride, uint32_t first,
                        int32_t blendMode) = 0;
  // Flat-colour triangle strip; alpha 255 draws unblended.
  virtual void DrawStrip(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                         uint32_t stride, int32_t srcFactor, int32_t dstFactor, uint32_t count) = 0;
  // As DrawFill with four floats per position, the fourth scaling the colour.
  virtual void DrawShaded(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                          int32_t mode, uint32_t count, uint32_t stride, uint32_t first,
                          int32_t blendMode) = 0;
  // A 4-vertex strip that fades between an inner and outer radius.
  virtual void DrawSoftDisc(const float* matrix, int32_t alpha, uint32_t colour, float cx, float cy,
                            float inner, float outer, int32_t buffer, int32_t blendMode) = 0;
  // Lit flat colour: normals of three floats at offset 12.
  virtual void DrawLight(const float* matrix, int32_t alpha, uint32_t colour, int32_t buffer,
                         const PlanLight& light, int32_t mode, uint32_t count, uint32_t stride) = 0;
  // (x, y, z, u, v) vertices; nothing at alpha 0 or below.
  virtual void DrawTexture(const float* matrix, int32_t alpha, int32_t buffer, uint32_t texture,
                           int32_t mode, uint32_t count, int32_t srcFactor, int32_t dstFactor) = 0;

  // The sensor field's boxes and discs and the video map's picture. A back
  // end without them draws nothing of these entities.
  //
  // The unit cube's 12 edges scaled to (sizeX, sizeY, sizeZ), as lines.
  virtual void DrawBox(const float* matrix, int32_t alpha, int32_t sizeX, int32_t sizeY,
                       int32_t sizeZ, uint32_t colour, int32_t srcFactor, int32_t dstFactor) {}
  // A hard-edged disc of `radius` pixels about the matrix's origin.
  virtual void DrawDisc(const float* matrix, int32_t alpha, uint32_t colour, int32_t blendMode,
                        float radius) {}
  // The surface with this id (one with a picture, in the tree of the plan
  // view drawing) uploads a pending frame; true when it has a picture to
  // draw, with the picture's share of its texture in u and v. The surface
  // is looked up each time: it may have gone.
  virtual bool PrepareVideo(uint32_t surfaceId, float* uScale, float* vScale) { return false; }
  // Draws that surface's picture on (x, y, z, u, v) triangles.
  virtual void DrawVideo(uint32_t surfaceId, const float* matrix, int32_t alpha, int32_t buffer,
                         uint32_t count) {}
};

// What the plan view passes to draw and pointer operations: its screen
// position, the display orientation (0 or 1), the main window's size in that
// orientation (for projections) and the GL back end (draws only; null in
// pointer operations).
struct PlanDrawContext {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t orientation = 0;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  CPlanGL* gl = nullptr;
};

// Process-wide values the plan view writes before drawing (render thread).
uint32_t GetPlanViewQuadrant();
void SetPlanViewQuadrant(uint32_t quadrant);
// 0-3 from the rotation about z in degrees (any value).
uint32_t PlanQuadrantFromAngle(float degrees);
const PlanLight& GetPlanLight();
void SetPlanLight(const PlanLight& light);
// The monotonic millisecond clock that animates entities by themselves (the
// sensor field's turning boxes); null restores the system clock.
using PlanClock = uint32_t (*)();
void SetPlanClock(PlanClock clock);
uint32_t GetPlanTime();
