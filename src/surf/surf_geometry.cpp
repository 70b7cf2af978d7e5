// Surface geometry, visibility and the controller's surface commands.
#include <stdint.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "surf/surf.h"
#include "surf/surfscene.h"

namespace {

// Position between rect[0] (0) and rect[1] (1000) during a transition.
int TransitionT(const RenderContext& ctx) {
  return ctx.transitionPhase == 1 ? 1000 - ctx.transitionProgress : ctx.transitionProgress;
}

// The style bits command codes may set or clear one by one.
bool IsStyleCommand(uint32_t code) {
  switch (code) {
    case 8:
    case 16:
    case 1024:
    case 2048:
    case 8192:
    case 0x80000:
      return true;
    default:
      return false;
  }
}

// How many rectangles of the list contain each one (CQVRect::IsInside); an
// equal rectangle counts only when it comes earlier in the list. Equal
// rectangles are counted by their rank, the others by a sweep along the
// axis on which fewer of them overlap, comparing only rectangles that
// overlap on both axes (a list, a row, a grid of tiles: a few per
// rectangle) rather than every pair.
std::vector<int64_t> CountContainers(const std::vector<CQVRect>& rects) {
  const size_t n = rects.size();
  auto key = [&](size_t i) {
    const CQVRect& r = rects[i];
    return std::make_tuple(r.x, r.y, r.width, r.height);
  };
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return key(a) != key(b) ? key(a) < key(b) : a < b;
  });
  // Distinct rectangles with their multiplicity; each entry's group and
  // the number of equal ones before it in the list.
  std::vector<size_t> group(n), first;
  std::vector<int64_t> rank(n), mult;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = order[k];
    if (k == 0 || key(order[k - 1]) != key(i)) {
      first.push_back(i);
      mult.push_back(0);
    }
    group[i] = first.size() - 1;
    rank[i] = mult.back()++;
  }
  const size_t g = first.size();
  std::vector<int64_t> count(g, 0);
  auto rect = [&](size_t q) -> const CQVRect& { return rects[first[q]]; };
  std::vector<size_t> proper, empty;
  for (size_t q = 0; q < g; ++q)
    (rect(q).width > 0 && rect(q).height > 0 ? proper : empty).push_back(q);
  // A rectangle without area lies inside others but holds none with area.
  for (size_t d : empty) {
    for (size_t q = 0; q < g; ++q)
      if (q != d && rect(d).IsInside(rect(q))) count[d] += mult[q];
  }
  // Spans of an axis, [start, end] inclusive as IsInside takes them.
  auto span = [&](size_t q, int axis) {
    const CQVRect& r = rect(q);
    return axis == 0 ? std::make_pair((int64_t)r.x, r.GetRight())
                     : std::make_pair((int64_t)r.y, r.GetBottom());
  };
  auto overlaps = [&](int axis) {
    std::vector<int64_t> starts;
    for (size_t q : proper) starts.push_back(span(q, axis).first);
    std::sort(starts.begin(), starts.end());
    int64_t pairs = 0;
    for (size_t q : proper) {
      const auto [s, e] = span(q, axis);
      // Spans starting within this one (equal starts seen from both sides).
      pairs += (std::upper_bound(starts.begin(), starts.end(), e) -
                std::lower_bound(starts.begin(), starts.end(), s)) - 1;
    }
    return pairs;
  };
  const int axis = overlaps(0) <= overlaps(1) ? 0 : 1;
  // Containers come first: by start, the longer span first.
  std::sort(proper.begin(), proper.end(), [&](size_t a, size_t b) {
    const auto sa = span(a, axis), sb = span(b, axis);
    if (sa.first != sb.first) return sa.first < sb.first;
    return sa.second != sb.second ? sa.second > sb.second : a < b;
  });
  // The spans still open along the sweep, in buckets along the other axis:
  // a rectangle that overlaps q on both axes shares a bucket with it, so q
  // meets its neighbours, not the whole band it lies in (the other tiles of
  // its row of a grid).
  const int other = 1 - axis;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  std::vector<int64_t> widths;
  for (size_t q : proper) {
    const auto [s, e] = span(q, other);
    lo = std::min(lo, s);
    hi = std::max(hi, e);
    widths.push_back(e - s + 1);
  }
  int64_t width = 1;
  if (!widths.empty()) {
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    width = std::max<int64_t>(widths[widths.size() / 2], 1);
    // At most about 4 buckets per rectangle, whatever the coordinates.
    width = std::max<int64_t>(width, (hi - lo) / (4 * (int64_t)proper.size() + 1) + 1);
  }
  std::vector<std::vector<size_t>> buckets(proper.empty() ? 0 : (size_t)((hi - lo) / width + 1));
  std::vector<size_t> seen(g, SIZE_MAX);
  for (size_t q : proper) {
    const int64_t start = span(q, axis).first;
    const auto [os, oe] = span(q, other);
    const size_t b0 = (size_t)((os - lo) / width), b1 = (size_t)((oe - lo) / width);
    for (size_t b = b0; b <= b1; ++b) {
      std::vector<size_t>& open = buckets[b];
      size_t kept = 0;
      for (size_t a : open) {
        if (span(a, axis).second < start) continue;  // ended before q: no later one meets it
        open[kept++] = a;
        if (seen[a] == q) continue;
        seen[a] = q;
        if (rect(q).IsInside(rect(a)))
          count[q] += mult[a];
        else if (rect(a).IsInside(rect(q)))
          count[a] += mult[q];
      }
      open.resize(kept);
    }
    for (size_t b = b0; b <= b1; ++b) buckets[b].push_back(q);
  }
  std::vector<int64_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = count[group[i]] + rank[i];
  return out;
}

}  // namespace

int32_t CSurf::SelfOffsetX() const {
  return (m_style & SURF_STYLE_OFFSET_SELF) ? m_contentOffset[0] : 0;
}
int32_t CSurf::SelfOffsetY() const {
  return (m_style & SURF_STYLE_OFFSET_SELF) ? m_contentOffset[1] : 0;
}

CQVRect CSurf::GetBlendedRect(const RenderContext& ctx) {
  if (ctx.transitionPhase == 0) return m_rect[Idx((int)ctx.orientation)];
  if (m_style & SURF_STYLE_ABSENT_0) return m_rect[1];
  if (m_style & SURF_STYLE_ABSENT_1) return m_rect[0];
  return CQVRect::Interpolate(m_rect[0], m_rect[1], TransitionT(ctx));
}

CQVRect CSurf::GetRenderRect(const RenderContext& ctx) {
  if (ctx.transitionPhase == 0) return RenderScreenRect(ctx, (int)ctx.orientation);
  if (m_style & SURF_STYLE_ABSENT_0) return RenderScreenRect(ctx, 1);
  if (m_style & SURF_STYLE_ABSENT_1) return RenderScreenRect(ctx, 0);
  return CQVRect::Interpolate(RenderScreenRect(ctx, 0), RenderScreenRect(ctx, 1), TransitionT(ctx));
}

SurfPoint CSurf::RenderScreenPos(const RenderContext& ctx, int index) {
  const int o = Idx(index);
  if (!m_parent || ctx.originOf != m_parent)
    return SurfPoint{ToScreenX(o, 0, 0), ToScreenY(o, 0, 0)};
  const CQVRect& r = m_rect[o];
  return SurfPoint{SurfWrap((int64_t)ctx.originX[o] + r.x - SelfOffsetX()),
                   SurfWrap((int64_t)ctx.originY[o] + r.y - SelfOffsetY())};
}

CQVRect CSurf::RenderScreenRect(const RenderContext& ctx, int index) {
  // Only the parent's origin is taken from ctx: a surface that answers
  // GetScreenRect itself is asked.
  if (!m_parent || ctx.originOf != m_parent) return GetScreenRect(index, 0);
  const SurfPoint p = RenderScreenPos(ctx, index);
  const CQVRect& r = m_rect[Idx(index)];
  return FitScreenRect(index, CQVRect(p.x, p.y, r.width, r.height));
}

SurfPoint CSurf::ChildStep(int index, int flag) {
  if (!m_parent) return SurfPoint{0, 0};
  const CQVRect& r = m_rect[Idx(index)];
  return SurfPoint{SurfWrap((int64_t)r.x - m_contentOffset[0]),
                   SurfWrap((int64_t)r.y - m_contentOffset[1])};
}

int32_t CSurf::ChildToScreenX(int index, int32_t x, int flag, CSurf* child) {
  const int32_t v = SurfWrap((int64_t)x + ChildStep(index, flag).x);
  return m_parent ? m_parent->ChildToScreenX(index, v, flag, this) : v;
}

int32_t CSurf::ChildToScreenY(int index, int32_t y, int flag, CSurf* child) {
  const int32_t v = SurfWrap((int64_t)y + ChildStep(index, flag).y);
  return m_parent ? m_parent->ChildToScreenY(index, v, flag, this) : v;
}

SurfChildOrigin::SurfChildOrigin(CSurf& surface, RenderContext& ctx)
    : m_ctx(ctx), m_of(ctx.originOf) {
  CSurf* parent = surface.GetParent();
  const bool handed = parent && ctx.originOf == parent;
  for (int o = 0; o < 2; ++o) {
    m_x[o] = ctx.originX[o];
    m_y[o] = ctx.originY[o];
    if (handed) {
      const SurfPoint step = surface.ChildStep(o, 0);
      ctx.originX[o] = SurfWrap((int64_t)ctx.originX[o] + step.x);
      ctx.originY[o] = SurfWrap((int64_t)ctx.originY[o] + step.y);
    } else {
      ctx.originX[o] = surface.ChildToScreenX(o, 0, 0, nullptr);
      ctx.originY[o] = surface.ChildToScreenY(o, 0, 0, nullptr);
    }
  }
  ctx.originOf = &surface;
}

SurfChildOrigin::~SurfChildOrigin() {
  m_ctx.originOf = m_of;
  for (int o = 0; o < 2; ++o) {
    m_ctx.originX[o] = m_x[o];
    m_ctx.originY[o] = m_y[o];
  }
}

int32_t CSurf::ToScreenX(int index, int32_t x, int flag) {
  if (!m_parent) return x;
  return m_parent->ChildToScreenX(
      index, SurfWrap((int64_t)x + m_rect[Idx(index)].x - SelfOffsetX()), flag, this);
}

int32_t CSurf::ToScreenY(int index, int32_t y, int flag) {
  if (!m_parent) return y;
  return m_parent->ChildToScreenY(
      index, SurfWrap((int64_t)y + m_rect[Idx(index)].y - SelfOffsetY()), flag, this);
}

CQVRect CSurf::GetScreenRect(int index, int flag) {
  const CQVRect& r = m_rect[Idx(index)];
  if (!m_parent) return FitScreenRect(index, CQVRect(0, 0, r.width, r.height));
  const int32_t x = SurfWrap((int64_t)r.x - SelfOffsetX()),
                y = SurfWrap((int64_t)r.y - SelfOffsetY());
  return FitScreenRect(index,
                       CQVRect(m_parent->ChildToScreenX(index, x, flag, this),
                               m_parent->ChildToScreenY(index, y, flag, this), r.width, r.height));
}

CQVRect CSurf::GetFinalScreenRect(int index) {
  CQVRect r = m_rect[Idx(index)];
  CQVRect target;
  if (GetMoveTarget(Idx(index), &target)) r = target;
  if (m_parent) {
    CQVRect p = m_parent->GetFinalScreenRect(index);
    r.Offset(p.x, p.y);
  }
  return r;
}

CQVRect CSurf::ScreenToLocal(int index, CQVRect& rect) {
  const CQVRect& own = m_rect[Idx(index)];
  if (m_parent) {
    rect.Offset(own.x, own.y);
    CQVRect copy = rect;
    return m_parent->ScreenToLocal(index, copy);
  }
  return CQVRect(SurfWrap(-(int64_t)rect.x), SurfWrap(-(int64_t)rect.y), own.width, own.height);
}

int CSurf::IsVisible(int index) {
  if (index == 2) return 1;
  if ((index == 1 && (m_style & SURF_STYLE_ABSENT_1)) ||
      (index == 0 && (m_style & SURF_STYLE_ABSENT_0)))
    return 0;
  // Each level asks its own parent and then the parent's answer is taken,
  // so a call costs one step per level, not one walk per level: the parent
  // asks the pairs above it. For the same reason a dimmable surface looks
  // up only to the next dimmable ancestor, which looks further itself.
  if (m_parent && m_parent->IsChildHidden(this)) return 0;
  if (m_style & SURF_STYLE_DIMMABLE) {
    for (CSurf* a = m_parent; a; a = a->m_parent) {
      if (a->m_dimLevel > 0) return 0;
      if (a->m_style & SURF_STYLE_DIMMABLE) break;
    }
  }
  uint32_t alpha = m_alpha;
  uint32_t target;
  if (GetAlphaTarget(&target)) alpha = target;
  if (alpha < 1) return 0;
  return m_parent ? m_parent->IsVisible(index) : 1;
}

void CSurf::SetScrollPosition(int index, int32_t position, int32_t min, int32_t max) {
  if (max <= min || !m_parent) return;
  CQVRect& r = m_rect[Idx(index)];
  int64_t span = (int64_t)r.width - m_parent->m_rect[Idx(index)].width;
  r.x = SurfWrap((int64_t)((__int128)span * position / ((int64_t)max - min)));
}

void CSurf::Command(uint32_t code, uint32_t value, uint32_t argument) {
  if (IsStyleCommand(code)) {
    uint32_t style = value ? (m_style | code) : (m_style & ~code);
    if ((m_style & SURF_STYLE_GROUP_ROOT) && (code == 8 || code == 16)) style = m_style & ~code;
    SetStyle(style);
    return;
  }
  switch (code) {
    case 128: {
      const int32_t zoom[6] = {1000, 0, 0, 1000, 0, 0};
      std::copy(zoom, zoom + 6, m_zoomState);
      m_viewRect = CQVRect(0, 0, 1000, 1000);
      m_flags &= ~SURF_FLAG_ZOOMED;
      return;
    }
    case 0x300000:
      m_tintColor = value;
      return;
    default:
      // Fades, tint strength, flips and dimming start animations: the
      // animation work overrides this hook.
      OnAnimatedCommand(code, value, argument);
      return;
  }
}

void CSurf::SortChildren() {
  if (!m_firstChild) return;
  struct Entry {
    CSurf* surface;
    CQVRect rect;
    int64_t containers;
  };
  std::vector<Entry> entries;
  CSurfScene* scene = GetSurfScene();
  int o = scene ? Idx((int)scene->GetOrientation()) : 0;
  for (CSurf* c = m_firstChild; c; c = c->m_next) {
    CQVRect r = c->m_rect[o];
    CQVRect target;
    if (c->GetMoveTarget(o, &target)) r = target;
    entries.push_back(Entry{c, r, 0});
  }
  // A child's key is the number of children that contain it (an equal
  // rectangle counts only when it comes earlier). Containment is
  // transitive, so a container always has a smaller key than what it
  // contains; a stable sort by key then puts every child after its
  // containers and keeps the list order otherwise.
  std::vector<CQVRect> rects;
  rects.reserve(entries.size());
  for (const Entry& e : entries) rects.push_back(e.rect);
  const std::vector<int64_t> containers = CountContainers(rects);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].containers = containers[i];
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.containers < b.containers; });
  if (scene) scene->GetRenderLock()->Lock();
  CSurf* prev = nullptr;
  for (Entry& e : entries) {
    e.surface->m_prev = prev;
    e.surface->m_next = nullptr;
    if (prev)
      prev->m_next = e.surface;
    else
      m_firstChild = e.surface;
    prev = e.surface;
  }
  m_lastChild = prev;
  ChildrenChanged();
  if (scene) scene->GetRenderLock()->Unlock();
}
