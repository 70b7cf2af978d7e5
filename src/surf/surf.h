// CSurf: a node of the retained surface tree that the controller describes.
//
// A surface has a parent, an ordered list of owned children (the first drawn
// first), a controller id, one layout rectangle per display orientation, a
// view (zoom and pan) rectangle, rotations, an alpha, the controller's style
// word and the client's state flags. Widget classes derive from it and
// override the virtual operations.
//
// Threads and locks: the tree is built and changed by the thread that
// dispatches controller messages, drawn by the render thread and given
// pointer input on the main thread, all under the scene's render-tree lock
// (see surfscene.h for the lock order). Surfaces are freed through the
// scene's garbage list at the start of a frame, never while a frame may
// still draw them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <unordered_set>

#include "gl/rendercontext.h"
#include "surf/idset.h"
#include "util/qvrect.h"

class CQVMSG;
class CRectStack;
class CRenderDelegate;
class CRoundRectVBO;
class CSurfScene;
class CSurfAnimation;
class CSurfIdIndex;

// A pointer position in the coordinates of the surface that receives it.
struct SurfPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Alphas, dim levels and tint strengths are 0..255, but the controller's
// fields are 32 bits: every such value is held to the byte where it enters,
// so that no draw multiplies two of them out of range. Signed: a negative
// value is 0.
inline uint32_t SurfClamp255(int32_t v) {
  return v < 0 ? 0u : (v > 255 ? 255u : (uint32_t)v);
}

// Hit-test answers.
enum : int { SURF_HIT_NONE = 0, SURF_HIT = 1, SURF_HIT_2 = 2, SURF_HIT_BLOCK = 4 };
// Routed input answers: this one means "not handled, try the next surface".
constexpr int kSurfNotHandled = 2;

// Extent record of the atlas text measure: {valid, left, right, top, bottom}.
struct SurfTextExtent {
  uint32_t valid = 0;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
};

class CAlphaDIB;
class CTextAtlas;

// Style bits the base class knows.
enum : uint32_t {
  SURF_STYLE_RENDER_TARGET = 0x8,
  SURF_STYLE_CLASS = 0x10,
  SURF_STYLE_ABSENT_0 = 0x20,
  SURF_STYLE_ABSENT_1 = 0x40,
  SURF_STYLE_CLIP_A = 0x100,
  SURF_STYLE_CLIP_B = 0x200,
  SURF_STYLE_CLICKABLE = 0x400,
  SURF_STYLE_PINCH = 0x800,
  SURF_STYLE_HIT2 = 0x1000,
  SURF_STYLE_CLIP = 0x2000,
  SURF_STYLE_DIMMABLE = 0x4000,
  SURF_STYLE_BLOCK = 0x8000,
  SURF_STYLE_PASS_PRESS = 0x80000,
  SURF_STYLE_GROUP_ROOT = 0x100000,
  SURF_STYLE_OFFSET_SELF = 0x80000000u,
};

// State flags.
enum : uint32_t {
  SURF_FLAG_REDRAW = 0x1,
  SURF_FLAG_DRAWN = 0x8,
  SURF_FLAG_INHERIT_40 = 0x40,
  SURF_FLAG_80 = 0x80,
  SURF_FLAG_INHERIT_100 = 0x100,
  SURF_FLAG_LIST_200 = 0x200,
  SURF_FLAG_SIZE = 0x800,
  SURF_FLAG_PRESSED = 0x1000,
  SURF_FLAG_ZOOMED = 0x2000,
  SURF_FLAG_FROZEN = 0x4000,
  SURF_FLAG_CONTENT = 0x10000,
  SURF_FLAG_CHILDREN = 0x20000,
  SURF_FLAG_REPORT_OUT = 0x80000,
  SURF_FLAG_REPORT_WAIT = 0x100000,
  SURF_FLAG_DEFERRED_PRESS = 0x200000,
  SURF_FLAG_BUILD_REDRAW = 0x1000000,
  SURF_FLAG_ZOOM_REPORT = 0x2000000,
  SURF_FLAG_PINCH = 0x4000000,
  SURF_FLAG_VIEW_CHANGED = 0x8000000,
};

// Type code that stops DrawChildren after it.
constexpr uint32_t kSurfKindStopDraw = 56;

// Records nested deeper than this end reading as a short message does: the
// reader, drawing, searches and destructors recurse per level on fixed
// thread stacks.
constexpr int kSurfMaxReadDepth = 128;

// How far below the top of its tree (the main window) a surface may lie.
// The recursive walks (drawing, input, coordinates, visibility) take stack
// per level on fixed thread stacks; real screens nest a few dozen levels.
// A subtree that would reach deeper is refused when it is linked.
constexpr int kSurfMaxTreeDepth = 1000;

class CSurf {
 public:
  CSurf(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1, uint32_t kind);
  CSurf(const CSurf&) = delete;
  CSurf& operator=(const CSurf&) = delete;
  virtual ~CSurf();

  // --- Flags and style ------------------------------------------------------
  virtual uint32_t GetFlags() { return m_flags; }
  virtual void SetFlags(uint32_t flags) { m_flags = flags; }
  virtual uint32_t GetFlags2() { return m_flags2; }
  virtual void SetFlags2(uint32_t flags) { m_flags2 = flags; }
  virtual void SetStyle(uint32_t style);
  virtual void SetRotation(int index, int32_t degrees);
  virtual int32_t GetRotation(int index);

  // Builds a child of a type code the reader does not know; none here.
  virtual CSurf* CreateChild(uint32_t code, uint32_t id, const CQVRect& rect0,
                             const CQVRect& rect1);

  // --- Geometry ---------------------------------------------------------------
  virtual CQVRect GetRenderRect(const RenderContext& ctx);
  virtual CQVRect GetScreenRect(int index, int flag);
  virtual CQVRect GetFinalScreenRect(int index);
  virtual int32_t ChildToScreenX(int index, int32_t x, int flag, CSurf* child);
  virtual int32_t ChildToScreenY(int index, int32_t y, int flag, CSurf* child);
  // One level of those conversions: what this surface adds to a point of
  // its children to give the point in its parent's child coordinates (on
  // the screen at the top of the tree). ChildToScreenX/Y add the steps of
  // every surface up to the top; drawing adds one step per level on its
  // way down.
  virtual SurfPoint ChildStep(int index, int flag);
  // The screen rectangle of rect[index] made from where it is placed on
  // the screen (GetScreenRect's answer): the placed rectangle itself. A
  // class narrows its screen rectangle here: drawing places a surface
  // without asking GetScreenRect and calls this as well.
  virtual CQVRect FitScreenRect(int index, const CQVRect& placed) { return placed; }
  virtual int SetRect(int index, const CQVRect& rect, int noRedraw);
  virtual int SetRectAt(const CQVRect& rect, int index) { return SetRect(index, rect, 0); }
  virtual int SetAlpha(uint32_t alpha, int noRedraw);
  virtual CQVRect ScreenToLocal(int index, CQVRect& rect);
  virtual void SetAlphaQuiet(uint32_t alpha) { m_alpha = SurfClamp255((int32_t)alpha); }

  // --- Drawing ------------------------------------------------------------------
  virtual void PrepareRender() {}
  // The render delegate that the parent chain offers to `asking` (a surface
  // with a picture, as it is made); none at the root.
  virtual CRenderDelegate* GetRenderDelegate(CSurf* asking);
  // Uploads a pending frame of this surface's picture: 1 with the
  // picture's share of its texture (u, v) when there is a picture, else 0.
  // Render thread.
  virtual int PreparePicture(float* uScale, float* vScale) { return 0; }
  // Draws the current picture on the caller's (x, y, z, u, v) triangles: 1
  // when drawn, 0 without a picture. Render thread.
  virtual int RenderWithBuffer(const RenderContext* ctx, const float* matrix, int alpha,
                               uint32_t buffer, int count) {
    return 0;
  }
  virtual int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx);
  virtual void DrawChildren(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx);
  // Drawn for each child by a parent that decorates its children (the plan
  // view's labels draw their connecting lines here); nothing by default.
  virtual void PaintOverlay(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {}
  virtual void Paint(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {}
  virtual int IsChildHidden(CSurf* child) { return 0; }
  virtual void MeasureAtlasText(int index, int32_t x, int32_t y, SurfTextExtent& extent);
  virtual void DrawAtlasText(int index, int32_t x, int32_t y, int alpha, CAlphaDIB* bitmap);
  virtual void SetupPerspective(float* out, int32_t width, int32_t height);

  // --- Controller operations -----------------------------------------------------
  virtual void ReadPayload(CQVMSG* msg, uint32_t headerBits) {}
  virtual void Command(uint32_t code, uint32_t value, uint32_t argument);
  virtual void SetImageRect(uint32_t a, uint32_t b, const CQVRect& rect, uint32_t c) {}
  virtual void SetProperty(uint32_t code, uint32_t value1, uint32_t value2, uint32_t ms) {}
  virtual void OnImageData(uint32_t flags, CQVMSG* msg) {}
  virtual void OnImageChunk(CQVMSG* msg) {}
  virtual void OnVisibilityChanged();
  virtual int ScrollIntoView(CSurf* descendant) { return 0; }
  virtual void OnDisconnect();
  virtual void OnStreamInfo(CQVMSG* msg) {}
  virtual void SetScrollPosition(int index, int32_t position, int32_t min, int32_t max);
  virtual int IsVisible(int index);
  virtual uint32_t GetStateAlpha() { return 255; }
  virtual void ReleaseGraphics();
  virtual void PurgeDeletedChildren();
  // A discarded surface whose own threads may still use it: asked on the
  // render thread, render-tree lock held, whenever the scene's frame would
  // free it. It tells those threads to stop without waiting for them and
  // answers true while any still runs; the scene then keeps it for a later
  // frame (the threads ask for one as they end).
  virtual bool StillInUse() { return false; }
  // StillInUse asked of this surface and of every descendant (each one told).
  bool SubtreeStillInUse();
  virtual void SetActive(uint32_t active);
  virtual int OnChildCommand(CSurf* child, uint32_t code, uint32_t value);
  // A child tells its owner that the pointer moved it (a slider knob under
  // a page that follows it). Passed up the chain until a surface answers;
  // 0 when none does.
  virtual int OnChildPointerMove(CSurf* child);
  virtual void OnTimer();
  virtual void GetSize(int index, int32_t* width, int32_t* height);
  // The height the surface takes at a width a list offers it (a stacked
  // scroll container's rows); its own height unless its content flows.
  virtual int32_t GetHeight(int index, int32_t width) { return m_rect[Idx(index)].height; }
  virtual void ScrollPage(int index, int32_t direction) {}
  virtual void SlideToEdge(int index, int32_t direction, int32_t rowHeight, const CQVRect& cursor) {
  }
  virtual void OnCustomMessage(CQVMSG* msg) {}

  // --- Pointer input and zoom (main thread, render-tree lock held) ---------------
  // Points are in this surface's coordinates (its rect origin is 0, 0),
  // except for the wheel, which works in screen coordinates throughout.
  // Routed operations answer kSurfNotHandled to let the next surface try.
  virtual int HitTest(int index, SurfPoint p, CRectStack& clip);
  // 1 when some descendant took the wheel step.
  virtual int OnMouseWheel(int index, SurfPoint screen, int16_t delta);
  virtual int OnPointerMove(int index, SurfPoint p, uint32_t modifiers);
  virtual int OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers);
  virtual int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip);
  virtual int OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                           CRectStack& clip);
  virtual int OnPointerUp(int index, SurfPoint p, uint32_t modifiers);
  virtual int OnPointerCancel(int index, SurfPoint p);
  // Scale in thousandths, pans in pixels; the centre (thousandths of the
  // surface) is for classes that zoom their content about it.
  virtual void SetZoom(int32_t scale, int32_t centreX, int32_t centreY, int32_t panX, int32_t panY,
                       int index);
  // 0 none, 1 clickable, 2 text.
  virtual int QueryCursor(int index, SurfPoint p, CRectStack& clip);
  // Eight u32 of message 20172 from the message's position.
  virtual void ReadZoomLimits(CQVMSG* msg);
  // The point after the view (zoom and pan) mapping.
  SurfPoint ViewToLocal(SurfPoint p);
  // Message 20223 (surfaces with a parent only).
  void SendZoomReport(int continues);
  // Pushes the surface's screen rectangle onto the clip stack and answers
  // the visible part in the surface's own coordinates; the caller pops.
  CQVRect PushLocalClip(int index, CRectStack& clip);

  // --- Animations (the scene's animation lock is taken by each operation) ------
  // One animation pass over the list: 1 while a blocking animation runs, 2
  // while only non-blocking ones run, 0 when the list is empty.
  virtual int RunAnimations(int64_t seconds, int64_t microseconds);
  virtual void OnAnimationsDone() {}
  // Deletes the animations of a type of an orientation index (2 or -1: of
  // any index).
  virtual void StopAnimation(uint32_t type, int index);
  void StopAnimationByKey(uint32_t type, uint32_t key, int index);
  // The end rectangle of a running move animation (type 6) of orientation
  // index; 0 when none runs.
  virtual int GetMoveTarget(int index, CQVRect* out);
  // The target of a running alpha animation (type 7); 0 when none runs.
  virtual int GetAlphaTarget(uint32_t* out);
  // Command codes that start animations (fade, tint strength, flip, dim).
  virtual void OnAnimatedCommand(uint32_t code, uint32_t value, uint32_t argument);
  // Applies an animation's new value (animation thread, animation lock held;
  // never takes the render-tree lock: the frame holds it already).
  virtual void OnAnimation(CSurfAnimation* animation);
  virtual int HasBlockingAnimation();
  // A finished animation; a returned animation takes its place.
  virtual CSurfAnimation* OnAnimationEnd(CSurfAnimation* animation);
  // Block of six u32: index, command, lower bound, upper bound, rate,
  // report threshold (message 20153).
  virtual void Jog(const uint32_t* block);
  virtual CQVRect GetAnimationRect(uint32_t kind, int index);
  virtual void AnimateRotation(int index, int32_t degrees, uint32_t ms, uint32_t flags);

  void AddAnimation(uint32_t type, int32_t from, int32_t to, uint32_t ms, uint32_t delay,
                    uint32_t easing, uint32_t flags, uint32_t key, uint32_t nonBlocking,
                    uint32_t secondKey);
  void FadeTo(uint32_t alpha, uint32_t ms);
  void AnimateRect(int index, uint32_t type, const CQVRect& from, const CQVRect& to, uint32_t flags,
                   uint32_t ms, uint32_t delay, uint32_t easing, uint32_t nonBlocking);
  void AnimateViewRect(int index, const CQVRect& to, uint32_t ms);
  void AddJogAnimation(int index, uint32_t type, int32_t start, int32_t bound, int32_t rate,
                       uint32_t threshold);
  void AddFlingAnimation(uint32_t type, int32_t start, int32_t velocity, int32_t deceleration,
                         int32_t minimum, int32_t maximum);
  void AddColorAnimation(uint32_t type, uint32_t from, uint32_t to, uint32_t ms, uint32_t key);
  void AddTransformAnimation(int index, CSurf* t, uint32_t mode, uint32_t flags, uint32_t ms,
                             uint32_t delay, uint32_t easing, uint32_t nonBlocking);
  CSurfAnimation* FindAnimation(uint32_t type);
  CSurfAnimation* FindNextAnimation(uint32_t type, CSurfAnimation* after);
  // Caller holds the animation lock.
  void SetAnimationStartTime(int64_t seconds, int64_t microseconds);
  CSurfAnimation* GetAnimations() const { return m_animations; }
  // Before a subtree is discarded: off the animating list, no timers, no
  // animations, for this surface and every descendant.
  void DetachTree();

  // --- Animation scripts (messages 20122 and 20121) ------------------------------
  // Runs the script after the surface id; the script duration in ms.
  uint32_t AnimateAsync(CQVMSG* msg);
  // Message 20121: every animation of the script starts at the time the
  // message began to be handled, then the caller waits about the script's
  // length. Call without the render-tree lock: frames go on meanwhile.
  void Animate(CQVMSG* msg);
  // The locked half of Animate: the steps and the common start time t0.
  uint32_t StartScript(CQVMSG* msg, int64_t seconds, int64_t microseconds);
  // Keyboard focus of edit surfaces.
  virtual void SetFocus() {}
  virtual void KillFocus() {}
  // Keys of the focused surface (main thread, render-tree lock held): key
  // codes already mapped by the main window, and typed characters with
  // their modifier bits (bit 0 shift). Only edit surfaces take them.
  virtual void OnKeyDown(uint32_t key, uint32_t extra) {}
  virtual void OnChar(uint32_t character, uint32_t modifiers) {}
  // A run of typed characters (a paste, or several keys between two
  // frames): takes a leading part of it as that many OnChar calls would and
  // answers how many it took, at least one of a non-empty run. The caller
  // hands the rest to whichever surface has the focus then. Edit texts take
  // a run of plain insertions in one pass, and report their text once for
  // all they took.
  virtual size_t TakeChars(const uint32_t* chars, size_t count, uint32_t modifiers) {
    if (!count) return 0;
    OnChar(chars[0], modifiers);
    return 1;
  }

  // --- Tree -----------------------------------------------------------------------
  // Depth-first, pre-order: this surface first, then each child's subtree.
  // A surface linked into the scene's tree answers from the scene's id
  // index (render-tree lock held), any other walks its subtree.
  CSurf* FindById(uint32_t id);
  // The id index the surface is a member of; none while it is not linked
  // into a scene's tree.
  CSurfIdIndex* GetIdIndex() const { return m_index; }
  // Bumped whenever a child is linked, unlinked, reordered, moved, resized
  // or restyled: containers that keep derived data about their children
  // compare it.
  uint64_t GetChildChanges() const { return m_childChanges; }
  // A child's rectangle or style changed (the child list did not): bumps
  // the child-change count; containers may also note which child.
  virtual void OnChildEdited(CSurf* child) { ChildrenChanged(); }
  // Names this surface to the render delegate its parent chain offers, if
  // any (surfaces with a picture call it as they are made).
  void OfferToRenderDelegate();
  CQVRect GetRect(int index) const { return m_rect[Idx(index)]; }
  CQVRect GetClientRect(int index) const;
  int32_t ToScreenX(int index, int32_t x, int flag);
  int32_t ToScreenY(int index, int32_t y, int flag);
  CQVRect GetBlendedRect(const RenderContext& ctx);
  int SetViewRect(const CQVRect& rect);
  void Invalidate();
  void AddChild(CSurf* child);
  void InsertChildAtHead(CSurf* child);
  CSurf* RemoveChildById(uint32_t id);
  CSurf* RemoveChild(CSurf* child);
  void DeleteChildren();
  void SwapChildren(CSurf* a, CSurf* b);
  void SortChildren();
  void SetFlagsDeep(uint32_t bits);
  void AckActionReport(int index);
  // Message 20207 {parent id, id, x, y, u8 code} with rect[index]'s position.
  void SendActionReport(int index, uint32_t code);
  void MarkChildListChanged();
  // The atlas that draws the text of this subtree as one texture (group
  // roots of text surfaces): made when none exists; invalidating it has the
  // next frame rebuild it. Render thread or render-tree lock.
  void CreateTextAtlas();
  void InvalidateTextAtlas();
  CTextAtlas* GetTextAtlas() const { return m_textAtlas; }

  // State of one reading that may span several subtrees of a message: where
  // the ids already present are (the duplicate check costs a lookup per
  // record, not a subtree search) and whether reading has ended (a record
  // nested deeper than kSurfMaxReadDepth ends it as a short message does).
  struct ReadSession {
    // The surface whose subtree holds the ids present before the reading;
    // the reading surface unless the caller names one (the dispatcher names
    // the root).
    CSurf* scope = nullptr;
    // The ids read so far; for a scope outside the id index also the ids of
    // its subtree, gathered on first use.
    CIdSet ids;
    bool idsKnown = false;
    bool stop = false;
    // The subtree being read reaches deeper than kSurfMaxTreeDepth: it is
    // read to its end (the records after it stay in step) and discarded.
    bool tooDeep = false;
  };
  // Reads count surface records (with their subtrees) from the message's
  // position and links them under this surface: at the head of the children
  // with insertAtHead, otherwise at the end. Without a session (or scope)
  // the ids of this surface's subtree are the known ones. Returns 0 when reading ended
  // early (the caller reads no further subtrees), else 1.
  int ReadSurfaceTree(CQVMSG* msg, int insertAtHead, int32_t count, ReadSession* session = nullptr);

  // --- Matrices and clipping (drawing) ---------------------------------------------
  void UpdateMatrix(const float* matrix, const RenderContext& ctx);
  void UpdateMatrixOffset(const float* matrix, RenderContext& ctx, int32_t dx, int32_t dy);
  // Mirrors the model matrix about the clip's reflection line for the
  // surface's reflection (drawing: placed from the origin in ctx).
  void FlipMatrixY(const RenderContext& ctx, int index, const CRectStack& clip, int ignored,
                   int32_t extraHeight);
  int PushStencilClip(const float* matrix, RenderContext& ctx, int flags, int32_t radius);
  void PopStencilClip(RenderContext& ctx);
  static uint32_t TintColor(uint32_t tint, uint32_t colour);
  static uint32_t GetTintedColor(const RenderContext* ctx, uint32_t colour);
  // The program-wide stencil cache forgets its shape (orientation change,
  // new GL context).
  static void ResetStencilCache();

  // --- Accessors --------------------------------------------------------------
  uint32_t GetId() const { return m_id; }
  uint32_t GetKind() const { return m_kind; }
  CSurf* GetParent() const { return m_parent; }
  // Levels above this surface up to the top of its tree (0 at the top).
  int GetDepth() const { return m_depth; }
  CSurf* GetFirstChild() const { return m_firstChild; }
  CSurf* GetLastChild() const { return m_lastChild; }
  CSurf* GetNext() const { return m_next; }
  CSurf* GetPrev() const { return m_prev; }
  uint32_t GetAlpha() const { return m_alpha; }
  int32_t GetRotationFor(int axis, int orientation) const {
    return axis >= 0 && axis <= 2 ? m_rotation[axis][Idx(orientation)] : 0;
  }
  uint32_t GetStyle() const { return m_style; }
  CSurf* GetRenderTarget() const { return m_renderTarget; }
  CSurf* GetGroupRoot() const { return m_groupRoot; }
  void SetRenderTarget(CSurf* s) { m_renderTarget = s; }
  void SetGroupRoot(CSurf* s) { m_groupRoot = s; }
  const CQVRect& GetViewRect() const { return m_viewRect; }
  const CQVRect& GetTransformRect() const { return m_transformRect; }
  void SetTransformRect(const CQVRect& r) { m_transformRect = r; }
  int32_t GetContentOffsetX() const { return m_contentOffset[0]; }
  int32_t GetContentOffsetY() const { return m_contentOffset[1]; }
  void SetContentOffset(int32_t x, int32_t y) {
    m_contentOffset[0] = x;
    m_contentOffset[1] = y;
  }
  int32_t GetDimLevel() const { return m_dimLevel; }
  void SetDimLevel(int32_t level) { m_dimLevel = (int32_t)SurfClamp255(level); }
  uint32_t GetTintColor() const { return m_tintColor; }
  uint32_t GetTintStrength() const { return m_tintStrength; }
  void SetTintStrength(uint32_t s) { m_tintStrength = SurfClamp255((int32_t)s); }
  const float* GetModelMatrix() const { return m_modelMatrix; }
  int32_t GetReportedX() const { return m_reportedPos[0]; }
  int32_t GetReportedY() const { return m_reportedPos[1]; }
  uint32_t GetReportTime() const { return m_reportTime; }
  int32_t GetZoomState(int i) const { return m_zoomState[i]; }
  int32_t GetZoomLimit(int i) const { return m_zoomLimits[i]; }
  int32_t GetPinchLimit(int i) const { return m_pinchLimits[i]; }
  SurfPoint GetPressPoint() const { return SurfPoint{m_pointerState[0], m_pointerState[1]}; }
  int32_t GetJogThreshold() const { return m_jogThreshold; }
  void SetZoomStateForTest(int i, int32_t v) { m_zoomState[i] = v; }

 protected:
  static int Idx(int index) { return index == 1 ? 1 : 0; }
  // The offset's share of a position that this surface adds for itself.
  int32_t SelfOffsetX() const;
  int32_t SelfOffsetY() const;
  // GetScreenRect(index, 0) while drawing: placed from the origin the
  // parent handed down in ctx when it did, else by the walk to the root.
  // The position is the rectangle's before FitScreenRect.
  SurfPoint RenderScreenPos(const RenderContext& ctx, int index);
  CQVRect RenderScreenRect(const RenderContext& ctx, int index);

  uint32_t m_kind;
  CSurf* m_parent;
  CSurf* m_renderTarget;
  CSurf* m_groupRoot;
  CTextAtlas* m_textAtlas;  // owned; none until CreateTextAtlas
  uint32_t m_id;
  uint32_t m_alpha;
  uint32_t m_style;
  CQVRect m_rect[2];
  CSurf* m_next;
  CSurf* m_prev;
  CSurf* m_firstChild;
  CSurf* m_lastChild;
  uint32_t m_flags;
  uint32_t m_flags2;
  CQVRect m_viewRect;
  CQVRect m_transformRect;
  int32_t m_rotation[3][2];
  int32_t m_contentOffset[2];
  int32_t m_reportedPos[2];
  int32_t m_jogThreshold;
  float m_modelMatrix[16];
  CRoundRectVBO* m_clipVBO;
  uint32_t m_geometryOrientation;
  int32_t m_pointerState[4];
  int32_t m_zoomState[6];
  int32_t m_zoomLimits[8];
  int32_t m_pinchLimits[2];
  uint32_t m_reportTime;
  int32_t m_dimLevel;
  uint32_t m_tintColor;
  uint32_t m_tintStrength;
  // Owned, newest first; changed under the animation lock. Atomic because
  // an empty list is tested without the lock.
  std::atomic<CSurfAnimation*> m_animations;
  int m_animationPass;  // RunAnimations is walking the list
  uint64_t m_childChanges = 0;
  void ChildrenChanged() { ++m_childChanges; }

  // Rebuilds the text atlas when it is dirty or was built for the other
  // orientation, then draws it with the surface's matrix.
  void DrawTextAtlas(const float* matrix, int alpha, RenderContext& ctx);

 private:
  // Deletes the animations the predicate picks (animation lock held).
  template <typename Pred>
  void DeleteAnimationsIf(Pred pred);
  // Puts a new animation at the head and registers the surface when the
  // list was empty (animation lock held).
  void PushAnimation(CSurfAnimation* animation);
  void JogReportCheck(int index);
  void ApplyRotationFlags(CSurfAnimation* a, int axis);

  void ReadRecords(CQVMSG* msg, int insertAtHead, int32_t count, ReadSession& state, int depth);
  void Unlink(CSurf* child);
  // A child just linked joins the index this surface is a member of.
  void Linked(CSurf* child);

  friend class CSurfIdIndex;
  CSurfIdIndex* m_index = nullptr;
  // Kept from the parent given at construction and on every link, so that
  // the depth check costs nothing per level.
  int m_depth = 0;
};

// Hands a surface's child origin (RenderContext::originOf) down to its
// children while they draw: set when made, the caller's restored when it
// goes. Made by every Render that draws children.
class SurfChildOrigin {
 public:
  SurfChildOrigin(CSurf& surface, RenderContext& ctx);
  ~SurfChildOrigin();
  SurfChildOrigin(const SurfChildOrigin&) = delete;
  SurfChildOrigin& operator=(const SurfChildOrigin&) = delete;

 private:
  RenderContext& m_ctx;
  const CSurf* m_of;
  int32_t m_x[2], m_y[2];
};

// Coordinates come from controller messages: sums are taken in 64 bits and
// wrapped to 32, giving odd positions for hostile values, never undefined
// arithmetic.
inline int32_t SurfWrap(int64_t v) {
  return (int32_t)(uint32_t)(uint64_t)v;
}

// A point of a surface in the coordinates of its child with rectangle r.
inline SurfPoint SurfMinus(SurfPoint p, const CQVRect& r) {
  return SurfPoint{SurfWrap((int64_t)p.x - r.x), SurfWrap((int64_t)p.y - r.y)};
}

// Pre-order successor of s inside the subtree of top (none after the last),
// walking sibling and parent links instead of recursing.
CSurf* SurfNextInSubtree(CSurf* s, CSurf* top);
