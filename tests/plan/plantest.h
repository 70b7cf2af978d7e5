// Test kit of the plan model: a recording CPlanGL, record bytes written by
// hand, and a message holding such bytes.
#pragma once

#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "plan/plangl.h"

namespace plantest {

// Every call of the seam, in order; buffers keep their contents.
class RecordingGL : public CPlanGL {
 public:
  struct Call {
    std::string kind;  // "fill", "strip", "shaded", "disc", "light", "texture", "width", "depth",
                       // "box", "hard disc", "video"
    int32_t alpha = 0;
    uint32_t colour = 0;
    int32_t buffer = kPlanNoBuffer;
    int32_t mode = 0;
    uint32_t count = 0;
    uint32_t stride = 0;
    uint32_t first = 0;
    int32_t blend = 0;  // blend mode, or the source factor
    int32_t dst = 0;
    uint32_t texture = 0;
    float value = 0;  // line width, depth mask, soft-disc radii
    float value2 = 0;
    int32_t size[3] = {};   // box sizes
    float matrix[16] = {};  // boxes and hard discs
  };

  int32_t MakeBuffer(const void* data, uint32_t bytes) override {
    const int32_t name = m_next++;
    std::vector<float>& b = m_buffers[name];
    b.resize(bytes / 4);
    if (bytes) memcpy(b.data(), data, bytes);
    return name;
  }
  void DeleteBuffer(int32_t name) override {
    m_deleted.push_back(name);
    m_buffers.erase(name);
  }
  void QueueDeleteBuffer(int32_t name) override { m_queued.push_back(name); }
  void LineWidth(float width) override { Add({"width"}).value = width; }
  void DepthMask(bool write) override { Add({"depth"}).value = write; }
  void DrawFill(const float*, int32_t alpha, uint32_t colour, int32_t buffer, int32_t mode,
                uint32_t count, uint32_t stride, uint32_t first, int32_t blend) override {
    Add({"fill", alpha, colour, buffer, mode, count, stride, first, blend});
  }
  void DrawStrip(const float*, int32_t alpha, uint32_t colour, int32_t buffer, uint32_t stride,
                 int32_t src, int32_t dst, uint32_t count) override {
    Add({"strip", alpha, colour, buffer, kPlanTriangleStrip, count, stride, 0, src, dst});
  }
  void DrawShaded(const float*, int32_t alpha, uint32_t colour, int32_t buffer, int32_t mode,
                  uint32_t count, uint32_t stride, uint32_t first, int32_t blend) override {
    Add({"shaded", alpha, colour, buffer, mode, count, stride, first, blend});
  }
  void DrawSoftDisc(const float*, int32_t alpha, uint32_t colour, float cx, float cy, float inner,
                    float outer, int32_t buffer, int32_t blend) override {
    Call& c = Add({"disc", alpha, colour, buffer, kPlanTriangleStrip, 4, 12, 0, blend});
    c.value = inner;
    c.value2 = outer;
  }
  void DrawLight(const float*, int32_t alpha, uint32_t colour, int32_t buffer, const PlanLight&,
                 int32_t mode, uint32_t count, uint32_t stride) override {
    Add({"light", alpha, colour, buffer, mode, count, stride});
  }
  void DrawTexture(const float*, int32_t alpha, int32_t buffer, uint32_t texture, int32_t mode,
                   uint32_t count, int32_t src, int32_t dst) override {
    Call& c = Add({"texture", alpha, 0, buffer, mode, count, 20, 0, src, dst});
    c.texture = texture;
  }

  void DrawBox(const float* matrix, int32_t alpha, int32_t sx, int32_t sy, int32_t sz,
               uint32_t colour, int32_t src, int32_t dst) override {
    Call& c = Add({"box", alpha, colour, kPlanNoBuffer, kPlanLines, 24, 12, 0, src, dst});
    c.size[0] = sx, c.size[1] = sy, c.size[2] = sz;
    memcpy(c.matrix, matrix, sizeof(c.matrix));
  }
  void DrawDisc(const float* matrix, int32_t alpha, uint32_t colour, int32_t blend,
                float radius) override {
    Call& c = Add({"hard disc", alpha, colour, kPlanNoBuffer, kPlanTriangleStrip, 4, 12, 0, blend});
    c.value = radius;
    memcpy(c.matrix, matrix, sizeof(c.matrix));
  }
  // Surfaces with a picture, by id; each preparation is counted.
  bool PrepareVideo(uint32_t id, float* su, float* sv) override {
    m_prepared.push_back(id);
    *su = m_pictureScale[0];
    *sv = m_pictureScale[1];
    return m_pictures.count(id) != 0;
  }
  void DrawVideo(uint32_t id, const float*, int32_t alpha, int32_t buffer,
                 uint32_t count) override {
    Call& c = Add({"video", alpha, 0, buffer, kPlanTriangles, count, 20});
    c.texture = id;
  }

  const std::vector<float>& Buffer(int32_t name) { return m_buffers[name]; }
  std::set<uint32_t> m_pictures;
  float m_pictureScale[2] = {1.0f, 1.0f};
  std::vector<uint32_t> m_prepared;
  bool HasBuffer(int32_t name) const { return m_buffers.count(name) != 0; }
  std::vector<Call> m_calls;
  std::vector<int32_t> m_deleted, m_queued;
  std::map<int32_t, std::vector<float>> m_buffers;

 private:
  Call& Add(Call c) {
    m_calls.push_back(c);
    return m_calls.back();
  }
  int32_t m_next = 1;
};

// Little-endian record bytes, written out by the test.
class Bytes {
 public:
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; i++) m_b.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  Bytes& I32(int32_t v) { return U32((uint32_t)v); }
  Bytes& U8(uint8_t v) {
    m_b.push_back(v);
    return *this;
  }
  // 8-bit string record.
  Bytes& Str(const std::string& s) {
    U32((uint32_t)s.size());
    m_b.insert(m_b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& Raw(const Bytes& o) {
    m_b.insert(m_b.end(), o.m_b.begin(), o.m_b.end());
    return *this;
  }
  // One entity in message form: length, record, padding to 4.
  Bytes& Entity(uint32_t type, const Bytes& record) {
    U32(type).U32((uint32_t)record.size()).Raw(record);
    while (m_b.size() % 4) m_b.push_back(0);
    return *this;
  }
  size_t size() const { return m_b.size(); }
  const uint8_t* data() const { return m_b.data(); }
  std::vector<uint8_t> m_b;
};

// The 40-byte common part at version 1596, mode 0.
inline Bytes Common(int32_t group = 0, uint32_t variant = 0, uint32_t flags = 0,
                    uint32_t outline = 0x112233, uint32_t fill = 0x445566, int32_t extra = 7,
                    int32_t style = 0, uint32_t outlineAlpha = 255, uint32_t fillAlpha = 255,
                    uint8_t elevation = 255) {
  Bytes b;
  b.I32(group).U32(variant).U32(flags).U32(outline).U32(fill).I32(extra).I32(style);
  b.U32(outlineAlpha).U32(fillAlpha).U8(9).U8(10).U8(elevation).U8(11);
  return b;
}

// A message whose payload is the bytes, positioned at its start.
inline std::unique_ptr<CQVMSG> Message(const Bytes& b) {
  auto msg = std::make_unique<CQVMSG>(0, 20113, (uint32_t)b.size() + 8, 1);
  msg->WriteRaw(b.data(), (uint32_t)b.size());
  msg->Rewind();
  return msg;
}

}  // namespace plantest
