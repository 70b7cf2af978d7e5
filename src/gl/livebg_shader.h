// Shader backgrounds: a controller fragment shader over one rectangle with
// per-corner colours, through the effect cache (CEffectModel: "GLSL",
// "GLSL-Overlay", "GLSL-Overlay-Filter"), and a complete vertex and
// fragment shader pair from a sectioned script fed with moving entities
// (CGLSL2Model: "GLSL2"). Both can draw at a reduced resolution through the
// model's frame buffer.
#pragma once

#include <stdint.h>

#include <string>

#include "gl/livebg.h"

class CAlphaDIB;
class CQVDibDC;
class CRoundDIBVBO;
class CVBO;

class CEffectModel : public CBackgroundModel {
 public:
  static constexpr uint32_t kMaxText = 64000;
  static constexpr uint32_t kCycle = 30000, kCrossFade = 1000;
  enum { kUL, kLL, kUR, kLR };

  CEffectModel(uint32_t mode, int32_t cornerRadius);
  ~CEffectModel() override;

  // The effect's 30-second cycle starts now by the new clock.
  void SetEnv(CBackgroundEnv* env) override;
  void SetParam(const char* name, const char* value) override;
  void Init(CQVMSG* msg) override;
  void Setup(int width, int height) override;
  void Render(int alpha, int width, int height, CRectStack* clip, const float* matrix,
              RenderContext* ctx, int ownTarget) override;

  // Colour 1 = bgCorner[k], colour 2 = fgCorner[k] into floats 5..10.
  void SetCornerColors(float* vertex, int k) const;

  uint32_t mode;
  char* shaderText = nullptr;
  uint32_t shaderLength = 0;
  uint8_t effectId[16] = {0};
  int32_t effectSlot = -1;
  float texXMin = 0, texXMax = 1, texYMin = 0, texYMax = 1;
  uint32_t lastDraw = 0;
  uint32_t minFrameUpdate = 10;
  CVBO* imageQuad = nullptr;
  CQVDibDC* maskImage = nullptr;
  CAlphaDIB* image = nullptr;
  uint32_t imageScaleMode = 1;  // 1 zoom (crop), 0 stretch
  uint32_t fgCorner[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  uint32_t bgCorner[4] = {0, 0, 0, 0};
  int32_t quadWidth = 0, quadHeight = 0;
  uint32_t startTime;
  uint32_t cycle = kCycle;
  uint32_t crossFade = kCrossFade;
  int32_t speed = 100;
  int32_t cornerRadius;
  CRoundDIBVBO* roundQuad = nullptr;

 private:
  // Binds the effect quad for (w, h), rebuilding it when the size changed.
  void BindQuad(int w, int h);
  void DrawOverlay(int alpha, int w, int h, const float* matrix, RenderContext* ctx);
};

class CGLSL2Model : public CBackgroundModel {
 public:
  static constexpr uint32_t kMaxText = 64000;
  static constexpr int kMaxEntities = 16;
  static constexpr int kVectors = 16;
  static constexpr uint16_t kLinkReport = 20249;
  enum { kUL, kLL, kUR, kLR };

  struct Entity {
    float pos[4];
    float vel[4];
    float colour[4];
    uint32_t lifespan;
    uint32_t born;
  };
  struct Vector {
    uint32_t rangeType = 0;  // 0 plain, 1 texture x range, 2 texture y range
    FloatPair spawn{0, 0};
    FloatPair velocity{0, 0};
  };

  CGLSL2Model();
  ~CGLSL2Model() override;

  void SetParam(const char* name, const char* value) override;
  void Init(CQVMSG* msg) override;
  void Setup(int width, int height) override {}
  void Render(int alpha, int width, int height, CRectStack* clip, const float* matrix,
              RenderContext* ctx, int ownTarget) override;

  // The text between "[name]" and the first "[/name]" after it; false when
  // a tag is missing.
  static bool ExtractSection(const char* script, const char* name, std::string* out);
  // 1 when the program linked. A failed link sends the link log once.
  int Compile();
  void UpdateQuad(int width, int height);
  // 1..255 entities are asked for; at most 16 are kept (the shader has
  // sixteen slots). Other counts leave none.
  void SetEntityCount(int32_t n);
  void SpawnEntity(Entity& entity, uint32_t now);
  float SpawnValue(int vector) const;
  // The vector index of a key "Entity.v<n>.<name>" (n 1..16), else -1.
  static int FindEntityVector(const char* key, const char* name);

  const Entity* Entities() const { return m_entities; }

  bool hasVertex = false, hasFragment = false;
  std::string vertexSource, fragmentSource;
  uint8_t scriptId[16] = {0};
  int32_t program = -1;
  uint32_t unitQuad = kNoName;
  int32_t unitQuadWidth = 0, unitQuadHeight = 0;
  int32_t mvpLocation = -1, outSizeLocation = -1, positionLocation = -1, texCoordLocation = -1,
          baseColorLocation = -1;
  int32_t colourLocation[kMaxEntities], vectorLocation[kMaxEntities];
  float texXMin = 0, texXMinPT = 0, texXMax = 1, texXMaxPT = 1;
  float texYMin = 0, texYMinPT = 0, texYMax = 1, texYMaxPT = 1;
  uint32_t minFrameUpdate = 0;
  std::string handleName;
  uint32_t bgCorner[4] = {0, 0, 0, 0};
  uint32_t entityCount = 0;
  uint32_t entityColor1 = 0, entityColor2 = 0;
  int32_t lifespanMin = 1000, lifespanMax = 1000, alphaTime = 250;
  Vector vectors[kVectors];

 private:
  Entity* m_entities = nullptr;
};
