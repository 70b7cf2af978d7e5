// CSurfScroll: a window onto a larger content area (type codes 5, 30, 37,
// 54). Its children are laid out in content coordinates and shifted by a
// scroll position per display orientation. The user drags it with kinetic
// flinging, turns the wheel or uses its scroll bars; the controller moves it
// with commands, properties, page and edge scrolling. It reports positions
// (20202, 20214), presses (20204) and, when it stacks its children itself,
// the list size (20235).
//
// CSurfScrollDeskTop (61): the desktop variant that scrolls only by wheel,
// bars and commands and draws a plain track with a rounded thumb.
//
// Files: surf_scroll.cpp (payload, commands, properties, animations,
// reports, linked and pinned surfaces), surf_scroll_input.cpp (pointer,
// wheel, kinetics), surf_scroll_render.cpp (drawing, bar layout, the
// desktop variant's bar).
//
// Every change of a position, an immediate one too, goes through a scroll
// animation (types 2/3 for x, 4/5 for y of orientation 0/1), so that the
// render thread sees each change the same way.
#pragma once

#include <stdint.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "surf/surf.h"

class CDIBDC32;
class CScrollBarVBO;
class CVBO;
class CRoundRectVBO;

// Style bits of the scroll container.
enum : uint32_t {
  SCROLL_STYLE_VBAR = 0x10000,
  SCROLL_STYLE_HBAR = 0x20000,
  SCROLL_STYLE_NOCULL = 0x40000,
  SCROLL_STYLE_NO_FLING = 0x200000,
  SCROLL_STYLE_FOLLOW_Y = 0x400000,
  SCROLL_STYLE_FOLLOW_PROPORTIONAL = 0x800000,
  SCROLL_STYLE_STACK = 0x1000000,
  SCROLL_STYLE_BARS_NO_PRESS = 0x2000000,
  SCROLL_STYLE_PAGE_SNAP = 0x4000000,
  SCROLL_STYLE_INDICATORS = 0x8000000,
  SCROLL_STYLE_NO_FADE = 0x10000000,
  SCROLL_STYLE_STICKY = 0x80000000u,
};

// Flags the container keeps in the surface flags word.
enum : uint32_t {
  SCROLL_FLAG_TIMER = 0x40000,
  SCROLL_FLAG_CANCEL_CHILDREN = 0x10000000,
  SCROLL_FLAG_MOVED = 0x20000000,
  // On a child: the carousel keeps it from pointer input.
  SCROLL_FLAG_CHILD_INERT = 0x40000000,
};

// The y of the other orientation that follows a vertical scroll (style
// 0x400000): in proportion with 0x800000 (0 when either content fits),
// else the same y kept within the other content; false when it stays.
// over and otherOver are content height less view height of each side.
bool SurfFollowY(uint32_t style, int64_t y, int64_t over, int64_t otherOver, int32_t* out);

// One pointer velocity sample: pixels per second and the wall time taken.
struct VelocitySample {
  int32_t vx = 0, vy = 0;
  int64_t seconds = 0, microseconds = 0;
};

// The ring of the last 32 samples that the container and the spinner keep
// while dragging, and the fling velocity estimated from it.
class CSurfVelocityRing {
 public:
  static constexpr uint32_t kSize = 32;
  // A new drag at point p: empty ring, p and now as the last sample.
  void Reset(SurfPoint p);
  // A sample when more than 5 ms passed since the last one.
  void Sample(SurfPoint p);
  // Mean of the samples of the last 100 ms, newest first (they are used
  // up); (0, 0) when none.
  SurfPoint Fling();
  uint32_t Count() const { return m_count; }

 private:
  VelocitySample m_samples[kSize];
  uint32_t m_count = 0, m_next = 0;
  SurfPoint m_last;
  int64_t m_seconds = 0, m_microseconds = 0;
};

// One scroll bar of the container (vertical at the right edge, horizontal
// at the bottom).
struct ScrollBarDesc {
  uint32_t imageId = 0;
  uint32_t thickness = 0;  // also the least thumb length
  uint16_t outerMargin = 0, startMargin = 0, endMargin = 0;
  uint16_t firstCap = 0, secondCap = 0;
  uint16_t reportStep = 0;
  int32_t thumbLength = 0;
  uint32_t enabled = 0;
  CDIBDC32* image = nullptr;                 // counted reference
  CScrollBarVBO* vbo = nullptr;              // owned
  CVBO* indicators[2] = {nullptr, nullptr};  // vertical bar only, owned
  CQVRect rect;                              // track, surface coordinates
  int32_t thumbOffset = 0;
  uint32_t flags = 0;  // bit 0: rebuild the buffer
  uint32_t kind = 0;   // 0 image bar, 1 plain bar

  // Reads the four wire words.
  void Read(CQVMSG* msg);
  bool Drawable() const { return image != nullptr || kind == 1; }
};

// What the scroll container and the spinner share: a scroll position,
// target and content size per orientation, children placed in content
// coordinates, the conversions of points and rectangles, the pinch routes
// to the children and the release to the children.
class CSurfScrolling : public CSurf {
 public:
  CSurfScrolling(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
                 uint32_t kind)
      : CSurf(parent, id, rect0, rect1, kind) {}

  SurfPoint ChildStep(int index, int flag) override;
  CQVRect ScreenToLocal(int index, CQVRect& rect) override;
  int OnPinchMove(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers) override;
  int OnPinchBegin(int index, SurfPoint p1, SurfPoint p2, uint32_t modifiers,
                   CRectStack& clip) override;

  int32_t GetX(int index) const { return m_pos[Idx(index)].x; }
  int32_t GetY(int index) const { return m_pos[Idx(index)].y; }
  int32_t GetTargetX(int index) const { return m_target[Idx(index)].x; }
  int32_t GetTargetY(int index) const { return m_target[Idx(index)].y; }

  // Lower bound first, then the upper one: crossed bounds give the upper.
  static int32_t Clamp32(int64_t v, int64_t lo, int64_t hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return SurfWrap(v);
  }
  static int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
  // Rounds towards minus infinity (b > 0).
  static int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
  }
  // Flings are thrown at no more than this many pixels per second.
  static constexpr int32_t kMaxFling = 7500;

 protected:
  // A child's point from ours: less the child's origin and the scroll
  // position, for sticky children plus their content offset.
  SurfPoint ToChild(int index, CSurf* child, SurfPoint p) const;
  // The release to the sticky children first, then to every child that
  // takes pointer input: OnPointerCancel with cancel, else OnPointerUp.
  void ReleaseChildren(int index, SurfPoint p, uint32_t modifiers, bool cancel);
  // A move offered to the children, topmost first; the first answer other
  // than kSurfNotHandled.
  int MoveChildren(int index, SurfPoint p, uint32_t modifiers);
  virtual void DropOwnTimers();
  // Orientation presence and transition fade of the drawing; false when
  // the surface is not drawn in this orientation.
  bool PresenceAlpha(const RenderContext& ctx, int* alpha) const;
  // Pushes the render rect (unclipped when asked), marks the surface drawn
  // and takes its own alpha: the alpha its children get, or 0 when nothing
  // is drawn (the clip stack is then as before).
  int EnterRender(int alpha, CRectStack& clip, const CQVRect& rect, bool unclipped);
  // An x scroll animation (type 2/3): the position and, at its end, the
  // target.
  int ApplyX(CSurfAnimation* a);

  SurfPoint m_pos[2];
  SurfPoint m_target[2];
  SurfPoint m_content[2];
};

class CSurfScroll : public CSurfScrolling {
 public:
  enum DragState : uint32_t {
    kIdle = 0,
    kPressed = 1,
    kDragging = 2,
    kSampling = 3,
    kThumbV = 4,
    kThumbH = 5,
    kChildHolds = 6,
  };

  CSurfScroll(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1,
              uint32_t kind);
  ~CSurfScroll() override;

  // Width in the low half, height in the high half; stored as it is.
  void SetContentSize(int index, uint64_t packed);

  // --- CSurf operations ------------------------------------------------------
  int SetRect(int index, const CQVRect& rect, int noRedraw) override;
  int Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;
  int HitTest(int index, SurfPoint p, CRectStack& clip) override;
  int OnMouseWheel(int index, SurfPoint screen, int16_t delta) override;
  int OnPointerMove(int index, SurfPoint p, uint32_t modifiers) override;
  int OnPointerDown(int index, SurfPoint p, uint32_t modifiers, CRectStack& clip) override;
  int OnPointerUp(int index, SurfPoint p, uint32_t modifiers) override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void Command(uint32_t code, uint32_t value, uint32_t argument) override;
  void SetProperty(uint32_t code, uint32_t a, uint32_t b, uint32_t ms) override;
  int ScrollIntoView(CSurf* descendant) override;
  void SetScrollPosition(int index, int32_t position, int32_t min, int32_t max) override;
  void OnAnimation(CSurfAnimation* animation) override;
  CSurfAnimation* OnAnimationEnd(CSurfAnimation* animation) override;
  void OnAnimationsDone() override;
  void OnTimer() override;
  void ScrollPage(int index, int32_t direction) override;
  void SlideToEdge(int index, int32_t direction, int32_t rowHeight, const CQVRect& cursor) override;

  // Added slots: the bars, drawn in the container's own coordinates.
  virtual void DrawHorzBar(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx);
  virtual void DrawVertBar(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx);

  // --- Own operations ------------------------------------------------------------
  // Track rect, thumb and image of one bar (axis 0 vertical, 1 horizontal).
  void LayoutBar(int index, ScrollBarDesc& bar, int axis);
  void UpdateMoreIndicators(int index);
  // Bar fade alpha towards 255 (shown) or 64 (rest).
  void ShowBars(uint32_t target);
  void UpdatePinnedChild(int index);
  int PressBar(int index, SurfPoint p, ScrollBarDesc& bar, int axis);
  SurfPoint GetFlingVelocity() { return m_ring.Fling(); }
  // Page snapping of one axis (type 2/3 or 4/5) at release.
  void SnapToPage(uint32_t type, int32_t position, int32_t page, int32_t velocity, int32_t range);
  // Message 20204.
  void SendPointerReport(uint32_t state, SurfPoint p);
  // Message 20202 for orientation index; the values become the last
  // reported ones.
  void SendPositionReport(int index);

  // --- State for tests and subclasses ----------------------------------------------
  int32_t GetContentWidth(int index) const { return m_content[Idx(index)].x; }
  int32_t GetContentHeight(int index) const { return m_content[Idx(index)].y; }
  uint32_t GetDragState() const { return m_dragState; }
  uint32_t GetDragMode() const { return m_dragMode; }
  void SetDragMode(uint32_t mode) { m_dragMode = mode; }
  uint32_t GetPressDelay() const { return m_pressDelay; }
  uint32_t GetLateDragWindow() const { return m_lateDrag; }
  int32_t GetClipRadius() const { return m_clipRadius; }
  int16_t GetClipTop() const { return m_clipTop; }
  int16_t GetClipBottom() const { return m_clipBottom; }
  uint32_t IsReportArmed() const { return m_reportArmed; }
  int32_t GetReportLead() const { return m_reportLead; }
  uint32_t GetBarFade() const { return m_barFade; }
  uint32_t GetBarsAlpha() const { return m_barsAlpha; }
  uint32_t GetIndicatorAlpha(int which) const { return m_indicatorAlpha[which ? 1 : 0]; }
  uint32_t GetIndicatorFlags() const { return m_indicatorFlags; }
  uint32_t GetPinnedId() const { return m_pinnedId; }
  uint32_t GetLinkedId(int i) const { return m_linkedIds[i & 3]; }
  uint32_t GetCarousel(int index, int field) const { return m_carousel[Idx(index)][field % 6]; }
  uint32_t GetEdgeFade(int i) const { return m_edgeFade[i & 3]; }
  uint32_t GetEdgeFadeColour(int index) const { return m_edgeColour[Idx(index)]; }
  ScrollBarDesc& VBar() { return m_bar[0]; }
  ScrollBarDesc& HBar() { return m_bar[1]; }

  // Carousel fields.
  enum { kFlat = 0, kRamp = 1, kShift = 2, kTilt = 3, kFarAlpha = 4, kFarScale = 5 };

 protected:
  // The scroll animation type of an axis (0 x, 1 y) and orientation.
  static uint32_t ScrollType(int axis, int index) {
    return (axis ? 4u : 2u) + (uint32_t)Idx(index);
  }
  // Animates one axis of a position from its current value.
  void AnimateAxis(int index, int axis, int32_t to, uint32_t ms, uint32_t easing,
                   uint32_t flags = 1);
  // Stops an axis's animation and sets position and target at once.
  void SetAxisNow(int index, int axis, int32_t value);
  // A move without an animation (the wheel, a position without a
  // duration) that then does what each animation step does (FollowScroll);
  // done: the move is complete, as at an animation's end (the wheel's are
  // steps of a moving list).
  void JumpAxis(int index, int axis, int32_t value, bool done);
  int IsScrolling(int index);
  int IsAxisAnimating(int axis);
  int32_t View(int index, int axis) const;
  int32_t Content(int index, int axis) const;
  // The least position of an axis (0 when the content fits).
  int32_t MinPos(int index, int axis) const;
  // Of bar 0 (vertical) or 1 (horizontal).
  int32_t ThumbOffset(int index, int barIndex);
  void UpdateThumb(int index, int barIndex);
  int CurrentIndex() const;
  // Linked surfaces and the pinned child: looked up again after any
  // surface was deleted.
  CSurf* Linked(int i);
  CSurf* Pinned();
  // The container's screen rect less the pinned child's strip when the
  // pinned child is displaced to the top of the view.
  CQVRect PressClip(int index);
  // Hit tests of the press and the deferred release (press step 6).
  int RouteToChildren(int index, SurfPoint p, uint32_t modifiers, int* answer);
  CSurf* FindTapChild(int index, SurfPoint p);
  SurfPoint ToPinned(int index, SurfPoint p);
  int OfferPinned(int index, SurfPoint p, uint32_t modifiers, int* answer);
  void RemoveOwnTimers();
  void DropOwnTimers() override { RemoveOwnTimers(); }
  void DeferredPress();
  // Centring of the child nearest the view centre (x of orientation index).
  int32_t CentreValue(int index, CSurf** nearest);
  // What follows each step of a position change of an axis: x moves the
  // linked surfaces and the horizontal thumb, y the vertical thumb, the
  // pinned child and the other orientation's y; then the position report
  // (ReportStep). done: the change is complete (an animation's end).
  void FollowScroll(int index, int axis, bool done, uint32_t animationFlags);
  void FollowHorizontal(int index);
  void FollowVertical(int index);
  void ReportStep(int index, int axis, bool done, uint32_t animationFlags);
  void ReleaseBar(ScrollBarDesc& bar);
  int32_t Threshold(int index, int axis) const;
  // Lays out the children one below the other and reports 20235.
  void StackChildren(int index);
  void DrawCarousel(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx,
                    int32_t renderWidth);
  void DrawSticky(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx,
                  int32_t renderHeight);
  // The plain arrangement's rows (children without the sticky style) and
  // its sticky children, in list order, as of the child list, rects and
  // styles of GetChildChanges: a frame draws a long list by looking up the
  // rows in view instead of testing every row. The lookup goes by a key per
  // row (a top and a bottom, each no higher than the row before's), which
  // is the row's own top and bottom except for a few rows out of order with
  // their neighbours (a row moved or grown over the rows around it); those
  // keep a key that fits and are tested one by one. A change of the child
  // list rebuilds it; rows moved or restyled since (noted by OnChildEdited)
  // are brought up to date one by one.
  struct RowWindow {
    static constexpr size_t kMaxEdits = 64;
    // Beyond this many rows out of order every row is tested.
    static constexpr size_t kMaxOutOfOrder = 64;
    uint64_t changes = 0;
    int orientation = -1;
    std::vector<CSurf*> rows;
    std::vector<CSurf*> sticky;
    // Each row's key in the window's orientation.
    std::vector<int64_t> tops, ends;
    // The rows whose own top and bottom differ from their key, ascending.
    std::vector<size_t> outOfOrder;
    // More rows out of order than kMaxOutOfOrder: keys are not kept.
    bool unordered = false;
    // Each row's place in `rows`, made at the first edit after a rebuild.
    std::unordered_map<const CSurf*, size_t> place;
    // Children edited since `changes`, in order; lost: more than kept.
    std::vector<CSurf*> edited;
    bool editsLost = false;
    // Gives row i the key (top, end) when it fits between its neighbours'
    // keys, else keeps its key and notes the row out of order; false when
    // that makes too many.
    bool Place(size_t i, int64_t top, int64_t end);
    // The keys of the whole list, from the rows' own tops and bottoms in
    // `tops` and `ends`.
    void Order();
  };
  // The window's tops and ends from the rows' rects, then their keys.
  void KeyRows(int o);
  void OnChildEdited(CSurf* child) override;
  void UpdateRowWindow(int o);
  // Brings the rows of the noted edits up to date; false when an edit
  // moved a child between the rows and the sticky children.
  bool ApplyRowEdits(int o);
  // The rows whose keys meet the band [first, last] of content y (all rows
  // when the keys are not kept); the rows out of order may lie outside it.
  std::pair<size_t, size_t> RowsInBand(int64_t first, int64_t last) const;
  void DrawImageBar(ScrollBarDesc& bar, int axis, int alpha, const float* matrix,
                    RenderContext& ctx);

  int32_t m_reportLead = 0;
  int16_t m_clipTop = 0, m_clipBottom = 0;
  uint32_t m_dragState = kIdle;
  SurfPoint m_press;
  SurfPoint m_posAtPress;
  CSurfVelocityRing m_ring;
  ScrollBarDesc m_bar[2];  // vertical, horizontal
  uint32_t m_barsAlpha = 255;
  uint32_t m_indicatorAlpha[2] = {0, 0};
  uint32_t m_indicatorFlags = 0;
  int32_t m_indicatorY = -1;
  uint32_t m_barFade = 64;
  uint32_t m_barFadeTarget = 64;
  SurfPoint m_reported;
  uint32_t m_reportArmed = 1;
  uint32_t m_pinnedId = 0;
  uint32_t m_carousel[2][6] = {};
  uint32_t m_dragMode = 0;
  uint32_t m_linkedIds[4] = {0, 0, 0, 0};
  CSurf* m_linked[4] = {nullptr, nullptr, nullptr, nullptr};
  uint64_t m_linkedDeletions = 0;
  uint32_t m_edgeFade[4] = {0, 0, 0, 0};
  uint32_t m_edgeColour[2] = {0, 0};
  int32_t m_clipRadius = 0;
  uint32_t m_pressDelay = 100;
  uint32_t m_lateDrag = 0;
  uint32_t m_deliveredAt = 0;
  RowWindow m_rowWindow;
};

class CSurfScrollDeskTop : public CSurfScroll {
 public:
  CSurfScrollDeskTop(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);
  ~CSurfScrollDeskTop() override;
  void ReadPayload(CQVMSG* msg, uint32_t headerBits) override;
  void DrawVertBar(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) override;

  uint32_t GetThumbRadius() const { return m_thumbRadius; }
  uint32_t GetThumbColour() const { return m_thumbColour; }
  uint32_t GetTrackColour() const { return m_trackColour; }

 private:
  CRoundRectVBO* m_thumb = nullptr;
  uint32_t m_thumbRadius = 4;
  uint32_t m_thumbColour = 0xFFFFFFFFu;
  uint32_t m_trackColour = 0xFF0000FFu;
};
