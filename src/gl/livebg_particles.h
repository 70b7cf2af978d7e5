// Particle backgrounds: soft dots that drift, wander or circle
// (CBubbleModel), the same with a turning light cross (CLensFlareModel) and
// copies of a controller image flying outward from a centre
// (CMoveForwardModel). A fixed number of sprite records is updated on the
// processor each frame, uploaded into one vertex buffer and drawn with one
// call; a sprite whose lifetime has passed is spawned again.
#pragma once

#include <stdint.h>

#include "gl/livebg.h"

class CAlphaDIB;
class CQVDibDC;

struct BackgroundSprite {
  float x = 0, y = 0;
  float dx = 0, dy = 0;
  uint32_t born = 0;
  uint32_t ttl = 0;
  float size = 0;
  float red = 0, green = 0, blue = 0;
  float distStart = 0, distEnd = 0;
  float rotRate = 0;
  int32_t speedPercent = 0;
  float angle = 0;
  float alpha = 0;
  float posX = 0, posY = 0;
  float flareWidth = 0, flareLength = 0;
  float accelX = 0, accelY = 0;
  uint32_t nextAccel = 0;
  uint32_t blinkState = 0;  // 0 on, 1 off, 2 fading in, 3 fading out
  uint32_t blinkTime = 0;
};

// The sprite records and their vertex array, shared by the particle models.
class CSpriteModel : public CBackgroundModel {
 public:
  ~CSpriteModel() override;

  // A new life for the sprite (first spawn and respawns).
  virtual void SpawnSprite(int width, int height, uint32_t now, BackgroundSprite& sprite) = 0;
  // The sprite's vertices at `now`, respawning it once its life is over.
  virtual void UpdateSprite(BackgroundSprite& sprite, float* vertices, uint32_t now, int width,
                            int height) = 0;

  const BackgroundSprite* Sprites() const { return m_sprites; }
  const float* Vertices() const { return m_vertices; }
  int SpriteTotal() const { return m_spriteTotal; }

  // Updates every sprite with one now and uploads the vertices (the part
  // of a frame before its draw).
  void UpdateAll(int width, int height, int floatsPerSprite);

 protected:
  // Allocates spriteCount zeroed records and vertices, spawns and updates
  // each sprite with one now and fills the particle buffer.
  void SpawnAll(int width, int height, int floatsPerSprite);
  // age = now - born, respawning when it passed ttl; the life fraction.
  float Age(BackgroundSprite& sprite, uint32_t now, int width, int height, uint32_t* age);

  BackgroundSprite* m_sprites = nullptr;
  float* m_vertices = nullptr;
  int m_spriteTotal = 0;  // records allocated
};

class CBubbleModel : public CSpriteModel {
 public:
  static constexpr int kFloatsPerVertex = 9;  // x, y, z, u, v, r, g, b, a
  static constexpr int kVerticesPerSprite = 6;
  static constexpr int kSpriteBytes = kFloatsPerVertex * kVerticesPerSprite * 4;  // 216
  static constexpr int kTextureSide = 32;

  CBubbleModel();
  ~CBubbleModel() override;

  void SetParam(const char* name, const char* value) override;
  void Setup(int width, int height) override;
  void Render(int alpha, int width, int height, CRectStack* clip, const float* matrix,
              RenderContext* ctx, int ownTarget) override;
  void SpawnSprite(int width, int height, uint32_t now, BackgroundSprite& sprite) override;
  void UpdateSprite(BackgroundSprite& sprite, float* vertices, uint32_t now, int width,
                    int height) override;

  // Draws the 32 x 32 sprite into a transparent alpha bitmap: white with the
  // alpha of the shape and its soft edge.
  void MakeSpriteTexture(CAlphaDIB* bitmap, int edge) const;
  // The soft-edge measure of the sprite texture for a set-up size.
  int EdgeFor(int width, int height) const;

  uint32_t spawnModel = 0;  // 1 perspective
  uint32_t moveModel = 0;   // 1 Random, 2 Cyclone
  CQVRect perspectiveBox1, perspectiveBox2;
  int32_t perspectiveFactor1 = 100, perspectiveFactor2 = 100;
  int32_t moveXMax = 100, moveYMax = 100;
  int32_t accelXMax = 100, accelYMax = 100;
  int32_t accelDurationMin = 500, accelDurationMax = 500;
  int32_t alphaOnDurationMin = 1000, alphaOnDurationMax = 1000;
  int32_t alphaOffDurationMin = 1000, alphaOffDurationMax = 1000;
  int32_t alphaTransTime = 1000;
  int32_t cycloneVelocity = 0;

 protected:
  // New acceleration and the time of its next change (Random movement).
  void NewAcceleration(BackgroundSprite& sprite, uint32_t now) const;
  // now + the random mix of a duration range.
  static uint32_t RandomDuration(uint32_t now, int32_t lo, int32_t hi);
};

class CLensFlareModel : public CBubbleModel {
 public:
  static constexpr int kFloatsPerVertex = 4;  // x, y, z, alpha factor
  static constexpr int kVerticesPerSprite = 24;
  static constexpr int kSpriteBytes = kFloatsPerVertex * kVerticesPerSprite * 4;  // 384

  ~CLensFlareModel() override;

  void SetParam(const char* name, const char* value) override;
  void Setup(int width, int height) override;
  void Render(int alpha, int width, int height, CRectStack* clip, const float* matrix,
              RenderContext* ctx, int ownTarget) override;
  void SpawnSprite(int width, int height, uint32_t now, BackgroundSprite& sprite) override;
  void UpdateFlare(const BackgroundSprite& sprite, float* vertices, uint32_t now) const;

  const float* FlareVertices() const { return m_flareVertices; }

  uint32_t flareBuffer = kNoName;
  uint32_t colorFlare = 0x00FFFFFF;
  int32_t thicknessFactor = 20;
  int32_t lengthFactor = 100;
  int32_t rotationMin = 0, rotationMax = 0;

 private:
  float* m_flareVertices = nullptr;
};

class CMoveForwardModel : public CSpriteModel {
 public:
  static constexpr int kFloatsPerVertex = 6;  // x, y, z, u, v, alpha factor
  static constexpr int kVerticesPerSprite = 6;
  static constexpr int kSpriteBytes = kFloatsPerVertex * kVerticesPerSprite * 4;  // 144

  ~CMoveForwardModel() override;

  // Only the shared parameters.
  void SetParam(const char* name, const char* value) override {
    CBackgroundModel::SetParam(name, value);
  }
  // i32 n, then n bytes of PNG and padding to 4.
  void Init(CQVMSG* msg) override;
  void Setup(int width, int height) override;
  void Render(int alpha, int width, int height, CRectStack* clip, const float* matrix,
              RenderContext* ctx, int ownTarget) override;
  void SpawnSprite(int width, int height, uint32_t now, BackgroundSprite& sprite) override;
  void UpdateSprite(BackgroundSprite& sprite, float* vertices, uint32_t now, int width,
                    int height) override;

  const CAlphaDIB* PendingImage() const { return m_pendingImage; }

 private:
  CAlphaDIB* m_pendingImage = nullptr;
  float m_lastAngle = 0.0f;
};

// The life ramp of a sprite at life fraction f.
float SpriteRamp(float f, float rampIn, float rampOut);
