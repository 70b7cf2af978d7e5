// CSurfCursor: the highlight cursor, a glowing frame that the controller
// places around a surface of the tree and moves smoothly between surfaces.
// The scene makes one, with the root as parent (it is not one of the root's
// children and is never built from a definition), and draws it after the
// tree. Its look (a filled core and a glow band) is painted once into a
// bitmap, made a texture and stretched around the target by a CROIVBO.
// While a new shape animates, the texture of the shape it settles on is
// drawn with its corners scaled to the animated size, so a shape makes one
// texture, not one a frame.
//
// Threads: the movement and appearance operations run on the thread that
// dispatches controller messages, Render and OnAnimation on the render
// thread, all under the scene's render-tree lock; the animation values
// cross under the animation lock. The target is held by id, never by
// pointer, so a deleted target only stops the following.
#pragma once

#include "surf/surf.h"

class CGLDIB;
class CROIVBO;

class CSurfCursor : public CSurf {
 public:
  static constexpr uint32_t kNoTarget = 0x7FFF;
  static constexpr uint32_t kCursorId = 0xFFFFFFFF;
  // The main window's own id: a cursor sent there rests, undrawn.
  static constexpr uint32_t kWindowId = 0;
  // Animation types of the cursor.
  enum : uint32_t {
    kAnimAlpha = 7,
    kAnimGlowWidth = 13,
    kAnimCoreInset = 14,
    kAnimFillOpacity = 15,
    kAnimFillColour = 16,
    kAnimGlowColour = 17,
    kAnimTravel = 18,
  };

  // Glow width, core inset and inset base, in pixels: the cursor message
  // carries them as bytes, and a bitmap of 3 (inset + width) on a side must
  // stay small.
  static constexpr int32_t kMaxSize = 255;
  // A size as the controller sent it, read as signed, within 0..kMaxSize;
  // one outside is reported under its name, when it has one.
  static uint32_t BoundSize(int32_t size, const char* what);

  CSurfCursor(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfCursor() override;

  // Travels to (ms, or a travel already running) or jumps onto a surface;
  // sent to the window itself (kWindowId) it rests there.
  void MoveTo(int index, uint32_t surfaceId, int32_t inset, uint32_t ms);
  // Travels to a screen rectangle shrunk by the inset; a rectangle left
  // empty is refused and the cursor stays as it was.
  void MoveToRect(const CQVRect& rect, uint32_t ms);
  void ClearTarget() { m_targetId = kNoTarget; }
  void SetShape(uint32_t glowWidth, uint32_t coreInset, uint32_t edgeMask);
  void SetAppearance(uint32_t alpha, uint32_t fillOpacity, uint32_t fillColour,
                     uint32_t glowColour);

  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  void OnAnimation(CSurfAnimation* animation) override;
  // A travel stopped part way ends at its target: a step between the
  // window and a target would tint most of the window until the next move.
  void StopAnimation(uint32_t type, int index) override;

  uint32_t GetTargetId() const { return m_targetId; }
  // Whether the cursor rests on the window (drawn nowhere) since it was made
  // or last sent there; a move onto a surface or a rectangle ends the rest.
  bool IsResting() const { return m_resting; }
  int32_t GetInset() const { return m_inset; }
  uint32_t GetProgress() const { return m_progress; }
  const CQVRect& GetStartRect() const { return m_start; }
  const CQVRect& GetTargetRect() const { return m_target; }
  uint32_t GetGlowWidth() const { return m_glowWidth; }
  uint32_t GetCoreInset() const { return m_coreInset; }
  uint32_t GetEdgeMask() const { return m_edgeMask; }
  uint32_t GetFillOpacity() const { return m_fillOpacity; }
  uint32_t GetFillColour() const { return m_fillColour; }
  uint32_t GetGlowColour() const { return m_glowColour; }
  CGLDIB* GetTexture() const { return m_texture; }
  CROIVBO* GetFrame() const { return m_frame; }
  // Textures made so far (a rebuild after a change of look counts).
  int GetTextureBuilds() const { return m_textureBuilds; }

 private:
  void MakeTexture();
  void DropTexture();
  void StopTravel() { CSurf::StopAnimation(kAnimTravel, 2); }

  CGLDIB* m_texture;
  CROIVBO* m_frame;
  uint32_t m_edgeMask;
  uint32_t m_coreInset;
  uint32_t m_glowWidth;
  // The shape the glow width and core inset animate to; the texture's.
  uint32_t m_shapeCoreInset;
  uint32_t m_shapeGlowWidth;
  uint32_t m_fillColour;
  uint32_t m_glowColour;
  uint32_t m_fillOpacity;
  uint32_t m_targetId;
  int32_t m_inset;
  uint32_t m_progress;
  CQVRect m_start;
  CQVRect m_target;
  int m_textureBuilds = 0;
  bool m_resting = true;
};
