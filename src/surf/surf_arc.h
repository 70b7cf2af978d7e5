// Rings, arcs and dials whose angles the controller sets and animates.
//
// CSurfArc1 (type code 29): a one-colour arc with round ends, drawn from a
// coverage texture built on the processor. CSurfArc2 (44): a ring of up to
// 16 segments, each a colour gradient along its angles, from a colour
// texture built on the processor. CSurfArc3 (67): an arc band through the
// rounded-shape arc program over a triangle fan carrying a row of colours.
//
// Angles run counter-clockwise from 3 o'clock with screen y down. The
// textures are rebuilt only when a payload or an angle step asks for it; the
// builders are plain functions returning their bytes so that the rules can
// be checked without GL.
#pragma once

#include <stdint.h>

#include <vector>

#include "surf/surf.h"

class CGLDIB;
class CVBO;

// A texture built on the processor: size x size pixels, rows top first,
// `channels` bytes each (1: coverage, 4: red, green, blue, alpha). Size 0
// when none can be made.
struct SurfArcTexture {
  int size = 0;
  int channels = 1;
  std::vector<uint8_t> bytes;
};

// Per-size tables kept between rebuilds of the same texture size: distances
// from the centre in sixteenths of a pixel for one quadrant (width `half`).
struct SurfArcDistances {
  int half = 0;
  std::vector<uint32_t> dist;
  const uint32_t* Ensure(int h);
};

// The largest side of a CSurfArc1 coverage texture: one byte a pixel, and
// rebuilt on every angle step, so a larger ring is drawn stretched.
constexpr int kSurfArcMaxSide = 2048;

// Coverage texture of CSurfArc1 for a w x h surface, its side at most
// maxSide: a larger ring is built at the largest radius that fits, with its
// band scaled by the same ratio.
SurfArcTexture BuildArc1Coverage(int w, int h, uint32_t thickness, int32_t start, int32_t sweep,
                                 SurfArcDistances* cache = nullptr, int maxSide = kSurfArcMaxSide);

struct SurfArcSegment {
  int32_t start = 0, end = 0;  // tenths of a degree, as sent
  int32_t startReduced = 0, endReduced = 0;
  uint32_t startColour = 0, endColour = 0;  // 0x00BBGGRR
};

// Colour texture of CSurfArc2 (reduces the segments' angles in place).
SurfArcTexture BuildArc2Colours(int w, int h, int32_t thickness, SurfArcSegment* segments,
                                uint32_t count, SurfArcDistances* cache = nullptr);

// One vertex of the CSurfArc3 fan: position x, y, z, direction, offset,
// colour red, green, blue, 1.
struct SurfArcFanVertex {
  float v[11];
};
std::vector<SurfArcFanVertex> BuildArc3Fan(int w, int h, uint32_t geometryFlags, int32_t fade,
                                           int32_t thickness, const uint32_t* colours,
                                           uint32_t count);

enum : uint32_t {
  SURF_ARC_ADDITIVE = 0x40000,  // style: add the arc to what lies beneath
  SURF_ARC_FAN_REBUILD = 0x400000,
};

class CSurfArc1 : public CSurf {
 public:
  CSurfArc1(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfArc1() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnAnimation(CSurfAnimation* animation) override;
  // One step of an angle animation: type 32 start angle, 33 sweep.
  virtual int OnArcAnimation(uint32_t type, int32_t value);

  uint32_t GetColour(int index) const { return m_colour[Idx(index)]; }
  uint32_t GetThickness() const { return m_thickness; }
  int32_t GetStart() const { return m_start; }
  int32_t GetSweep() const { return m_sweep; }
  const CGLDIB* GetTexture() const { return m_texture; }

 protected:
  uint32_t m_colour[2];
  uint32_t m_thickness = 0;
  CGLDIB* m_texture = nullptr;
  CVBO* m_quad = nullptr;
  int32_t m_start = 0;
  int32_t m_sweep = 0;
  SurfArcDistances m_distances;
};

class CSurfArc2 : public CSurf {
 public:
  static constexpr uint32_t kMaxSegments = 16;
  CSurfArc2(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfArc2() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnAnimation(CSurfAnimation* animation) override;
  // Types 56..61: start / end angle of segments 0..2.
  virtual int OnArcAnimation(uint32_t type, int32_t value);

  uint32_t GetSegmentCount() const { return m_count; }
  const SurfArcSegment& GetSegment(int i) const { return m_segments[i]; }
  int32_t GetThickness() const { return m_thickness; }

 private:
  SurfArcSegment m_segments[kMaxSegments];
  uint32_t m_count = 0;
  int32_t m_thickness = 0;
  CGLDIB* m_texture = nullptr;
  CVBO* m_quad = nullptr;
  SurfArcDistances m_distances;
};

class CSurfArc3 : public CSurf {
 public:
  CSurfArc3(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfArc3() override;

  void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void OnAnimation(CSurfAnimation* animation) override;
  // Types 32 / 33 (start, sweep in tenths) and 39 (colour).
  virtual int OnArcAnimation(uint32_t type, int32_t value);

  uint32_t GetColourCount() const { return (uint32_t)m_colours.size(); }
  uint32_t GetColourAt(int i) const { return m_colours[i]; }
  int32_t GetStart() const { return m_start; }
  int32_t GetSweep() const { return m_sweep; }
  uint32_t GetFanBuffer() const { return m_fan; }
  // Start and sweep in degrees as drawn.
  void GetDrawnAngles(float* start, float* sweep) const;

 private:
  std::vector<uint32_t> m_colours;
  int16_t m_unused = 10;
  int32_t m_thickness = 1;
  int32_t m_interiorAlpha = 0;
  int32_t m_fade = 1;
  int32_t m_start = 0;
  int32_t m_sweep = 1800;
  int32_t m_fanSize[2] = {0, 0};
  uint32_t m_fan = 0xFFFFFFFFu;
  uint32_t m_blend = 0;
  uint32_t m_geometry = 0;
};
