// CSurfScroll drawing: list stacking with its size report, clipping, the
// plain, sticky and carousel arrangements of the children, the bar layout,
// image bars and the more-content indicators; the desktop variant with its
// plain bar. Render thread, render-tree lock held.
#include <algorithm>
#include <cstdint>

#include "comm/qvmsg.h"
#include "gl/gl_es.h"
#include "gl/gl_vbo.h"
#include "gl/gl_vbo_shapes.h"
#include "gl/glapi.h"
#include "gl/glmatrix.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "surf/surf_animation.h"
#include "surf/surf_draw.h"
#include "surf/surf_scroll.h"
#include "surf/surfscene.h"

namespace {

constexpr uint32_t kFlagSkip = 0x10;

CGLDIB* Texture(CDIBDC32* image) {
  CGLDIB* t = image ? image->GetRenderObject() : nullptr;
  return t && t->m_textureID != CGLDIB::kNoTexture ? t : nullptr;
}

}  // namespace

// --- Bar layout -----------------------------------------------------------------------

namespace {

// The part of r (its size below 0 counting as 0) inside `in`.
CQVRect HeldInside(const CQVRect& r, const CQVRect& in) {
  const int64_t inRight = (int64_t)in.x + std::max(in.width, 0);
  const int64_t inBottom = (int64_t)in.y + std::max(in.height, 0);
  const int64_t x0 = std::clamp<int64_t>(r.x, in.x, inRight);
  const int64_t y0 = std::clamp<int64_t>(r.y, in.y, inBottom);
  const int64_t x1 = std::clamp<int64_t>((int64_t)r.x + std::max(r.width, 0), x0, inRight);
  const int64_t y1 = std::clamp<int64_t>((int64_t)r.y + std::max(r.height, 0), y0, inBottom);
  return CQVRect((int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0));
}

}  // namespace

void CSurfScroll::LayoutBar(int index, ScrollBarDesc& bar, int axis) {
  const int o = Idx(index);
  const int a = axis ? 0 : 1;  // the scroll axis along the bar
  const int64_t e = View(o, a), c = Content(o, a);
  // Content of no positive extent has nothing to scroll (and would divide
  // the thumb by 0 under a negative view).
  if (c <= e || c <= 0 || !bar.enabled) {
    if (bar.image) bar.image->Release();
    bar.image = nullptr;
    bar.thumbLength = 0;
    const int32_t cur = a ? m_pos[o].y : m_pos[o].x;
    const int64_t lo = e - std::max(c, e);
    const int32_t v = SurfWrap(std::min<int64_t>(std::max<int64_t>(cur, lo), 0));
    if (v != cur) AnimateAxis(o, a, v, 250, SURF_EASE_LINEAR);
    bar.flags |= 1;
    return;
  }
  CQVRect r = GetClientRect(o);
  const bool plain = bar.kind == 1;
  if (axis == 0) {
    if (!plain && !(m_style & SCROLL_STYLE_STACK)) r.SplitRight(bar.outerMargin, 0, 1);
    r = r.SplitRight((int)bar.thickness, 0, 1);
    if (!plain) {
      r.SplitTop(bar.startMargin, 0, 1);
      r.SplitBottom(bar.endMargin, 0, 1);
    }
  } else {
    if (!plain && !(m_style & SCROLL_STYLE_STACK)) r.SplitBottom(bar.outerMargin, 0, 1);
    r = r.SplitBottom((int)bar.thickness, 0, 1);
    if (!plain) {
      r.SplitLeft(bar.startMargin, 0, 1);
      r.SplitRight(bar.endMargin, 0, 1);
    }
  }
  // Margins and a thickness past the client rectangle leave the bar inside
  // it, and the thumb is at most the track long.
  bar.rect = HeldInside(r, GetClientRect(o));
  const int64_t track = axis ? bar.rect.width : bar.rect.height;
  bar.thumbLength = SurfWrap(std::min(std::max<int64_t>(bar.thickness, e * track / c), track));
  bar.thumbOffset = ThumbOffset(o, axis);
  bar.flags |= 1;
  if (bar.image && bar.image->GetId() != bar.imageId) {
    bar.image->Release();
    bar.image = nullptr;
  }
  if (!bar.image) {
    CGraphicStore* store = GetGraphicStore();
    bar.image = store ? store->FindItem(bar.imageId, 0) : nullptr;
    if (bar.image) bar.image->AddRef();
  }
}

void CSurfScroll::UpdateMoreIndicators(int index) {
  if (index != 0 && index != 1) {
    for (int i = 0; i < 2; ++i) {
      if (m_indicatorFlags & (1u << i))
        AddAnimation(63 + i, (int32_t)m_indicatorAlpha[i], 0, 250, 0, SURF_EASE_LINEAR, 0, 0, 0, 0);
    }
    m_indicatorFlags = 0;
    return;
  }
  const int32_t y = m_pos[index].y;
  const bool want[2] = {y<0, (int64_t)y>(int64_t) View(index, 1) - Content(index, 1)};
  for (int i = 0; i < 2; ++i) {
    const bool shown = (m_indicatorFlags & (1u << i)) != 0;
    if (want[i] == shown) continue;
    AddAnimation(63 + i, (int32_t)m_indicatorAlpha[i], want[i] ? 255 : 0, 250, 0, SURF_EASE_LINEAR,
                 0, 0, 0, 0);
    m_indicatorFlags ^= 1u << i;
  }
}

// --- List stacking -------------------------------------------------------------------------

void CSurfScroll::StackChildren(int index) {
  const int o = Idx(index);
  const int32_t vw = View(o, 0);
  int64_t offered64 = vw;
  if (m_bar[0].enabled) offered64 -= (int64_t)m_bar[0].outerMargin + m_bar[0].thickness;
  const int32_t offered = SurfWrap(offered64);
  int64_t y = 0;
  for (CSurf* c = m_firstChild; c; c = c->GetNext()) {
    CQVRect r = c->GetRect(o);
    const int32_t h = c->GetHeight(o, offered);
    if (h != r.height) r.width = offered;
    r.height = h;
    r.x = 0;
    r.y = SurfWrap(y);
    c->SetRect(o, r, 0);
    y += h;
  }
  m_content[o] = SurfPoint{vw, SurfWrap(y)};
  CSurfScene* scene = GetSurfScene();
  if (!scene) return;
  CQVMSG msg(0, 20235, 20, 0);
  msg.WriteInt(m_parent ? m_parent->GetId() : 0);
  msg.WriteInt(m_id);
  msg.WriteInt((uint32_t)o);
  msg.WriteInt((uint32_t)m_content[o].x);
  msg.WriteInt((uint32_t)m_content[o].y);
  scene->SendReport(&msg);
}

// --- Render -------------------------------------------------------------------------------

int CSurfScroll::Render(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx) {
  if (m_flags & kFlagSkip) return 0;
  const uint32_t orientation = ctx.orientation;
  const int o = Idx((int)orientation);
  if ((m_style & SCROLL_STYLE_INDICATORS) && orientation <= 1 && m_pos[o].y != m_indicatorY) {
    UpdateMoreIndicators((int)orientation);
    m_indicatorY = m_pos[o].y;
  }
  if ((m_style & SURF_STYLE_DIMMABLE) && ctx.dimLevel != 0)
    alpha = (255 - ctx.dimLevel) * alpha / 255;
  if (orientation != m_geometryOrientation) {
    m_indicatorFlags = 0;
    if (orientation <= 1) {
      if ((int64_t)m_pos[o].y > (int64_t)View(o, 1) - Content(o, 1)) {
        m_indicatorAlpha[1] = 255;
        m_indicatorFlags |= 2;
      }
      if (m_pos[o].y < 0) {
        m_indicatorAlpha[0] = 255;
        m_indicatorFlags |= 1;
      }
    }
    m_flags |= SURF_FLAG_CHILDREN;
    m_geometryOrientation = orientation;
  }
  if (!PresenceAlpha(ctx, &alpha)) return 0;
  if ((m_style & SCROLL_STYLE_STACK) && (m_flags & SURF_FLAG_CHILDREN)) StackChildren(o);
  if (m_flags & SURF_FLAG_CHILDREN) {
    LayoutBar(o, m_bar[0], 0);
    LayoutBar(o, m_bar[1], 1);
    m_flags &= ~SURF_FLAG_CHILDREN;
  }
  const CQVRect screen = GetRenderRect(ctx);
  CQVRect pushed = screen;
  if (m_clipTop != 0 || m_clipBottom != 0) {
    pushed.y = SurfWrap((int64_t)pushed.y - m_clipTop);
    pushed.height = SurfWrap((int64_t)pushed.height + m_clipTop + m_clipBottom);
  }
  const bool viewChanged = (m_flags & SURF_FLAG_VIEW_CHANGED) != 0;
  const int a2 = EnterRender(alpha, clip, pushed, m_clipTop != 0 || m_clipBottom != 0);
  if (!a2 || screen.IsEmpty()) {
    if (a2) clip.Pop();
    return 0;
  }
  if (viewChanged) ctx.clipLeft = ctx.clipRight = ctx.clipTop = ctx.clipBottom = 0;
  const CQVRect b = GetBlendedRect(ctx);
  int32_t sx = m_pos[o].x, sy = m_pos[o].y;
  if (ctx.transitionPhase != 0) {
    const int64_t p = ctx.transitionProgress;
    sx = SurfWrap(((int64_t)m_pos[1].x * p + (int64_t)m_pos[0].x * (1000 - p)) / 1000);
    sy = SurfWrap(((int64_t)m_pos[1].y * p + (int64_t)m_pos[0].y * (1000 - p)) / 1000);
  }
  const int32_t savedX = ctx.offsetX, savedY = ctx.offsetY;
  ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + b.x);
  ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + b.y);
  // Clipping.
  const uint32_t s = m_style & 0x2300;
  const bool wider = Content(o, 0) > b.width, taller = Content(o, 1) > b.height;
  bool overflow = false;
  if (s == 0x2000 || s == 0x300)
    overflow = m_clipRadius != 0 || Content(o, 1) > View(o, 1) || Content(o, 0) > View(o, 0);
  const bool wants =
      (orientation == 0 && s == 0x100) || (orientation == 1 && s == 0x200) || overflow;
  int stencil = 0;
  if (wants && (wider || taller || m_clipRadius > 0))
    stencil = PushStencilClip(matrix, ctx, (wider ? 1 : 0) | (taller ? 2 : 0), m_clipRadius);
  Paint(a2, clip, matrix, ctx);
  const SurfChildOrigin origin(*this, ctx);
  ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + sx);
  ctx.offsetY = SurfWrap((int64_t)ctx.offsetY + sy);
  ctx.depth += 1;
  const bool nocull = (m_style & SCROLL_STYLE_NOCULL) != 0;
  if (nocull) ctx.noCull += 1;
  const bool carousel = m_carousel[o][kFlat] != 0 && m_firstChild;
  if (carousel) {
    DrawCarousel(a2, clip, matrix, ctx, b.width);
  } else {
    UpdateRowWindow(o);
    const auto [from, to] =
        RowsInBand(-(int64_t)m_clipTop - sy, (int64_t)b.height + m_clipBottom - sy);
    auto drawRow = [&](size_t i) {
      CSurf* c = m_rowWindow.rows[i];
      if (c->GetStyle() & SCROLL_STYLE_STICKY) return;
      const CQVRect& r = c->GetRect(o);
      const int64_t top = (int64_t)r.y + sy, left = (int64_t)r.x + sx;
      if (-(int64_t)m_clipTop <= top + r.height && top <= (int64_t)b.height + m_clipBottom &&
          left + r.width >= 0 && left <= b.width)
        c->Render(a2, clip, matrix, ctx);
    };
    // The rows out of order in list order among the others.
    const std::vector<size_t>& odd = m_rowWindow.outOfOrder;
    size_t k = 0;
    for (; k < odd.size() && odd[k] < from; ++k) drawRow(odd[k]);
    for (size_t i = from; i < to; ++i) drawRow(i);
    for (; k < odd.size(); ++k)
      if (odd[k] >= to) drawRow(odd[k]);
  }
  if (nocull) ctx.noCull -= 1;
  const int savedStencil = ctx.stencilDepth;
  ctx.stencilDepth = 0;
  if (m_textAtlas) {
    // The atlas draws in the container's coordinates, not scrolled.
    const int32_t ox = ctx.offsetX, oy = ctx.offsetY;
    ctx.offsetX = SurfWrap((int64_t)ox - sx);
    ctx.offsetY = SurfWrap((int64_t)oy - sy);
    DrawTextAtlas(matrix, a2, ctx);
    ctx.offsetX = ox;
    ctx.offsetY = oy;
  }
  if (!carousel) DrawSticky(a2, clip, matrix, ctx, b.height);
  ctx.stencilDepth = savedStencil;
  ctx.offsetX = SurfWrap((int64_t)ctx.offsetX - sx);
  ctx.offsetY = SurfWrap((int64_t)ctx.offsetY - sy);
  ctx.depth -= 1;
  const int barAlpha = (m_style & SCROLL_STYLE_NO_FADE)
                           ? (int)(((int64_t)m_barsAlpha * a2) >> 8)
                           : (int)(((int64_t)m_barFade * m_barsAlpha * a2) >> 16);
  if (m_bar[1].enabled) DrawHorzBar(barAlpha, clip, matrix, ctx);
  if (m_bar[0].enabled) DrawVertBar(barAlpha, clip, matrix, ctx);
  ctx.offsetX = savedX;
  ctx.offsetY = savedY;
  clip.Pop();
  if (stencil) PopStencilClip(ctx);
  return 1;
}

void CSurfScroll::OnChildEdited(CSurf* child) {
  CSurf::OnChildEdited(child);
  RowWindow& w = m_rowWindow;
  if (w.edited.size() < RowWindow::kMaxEdits)
    w.edited.push_back(child);
  else
    w.editsLost = true;
}

bool CSurfScroll::RowWindow::Place(size_t i, int64_t top, int64_t end) {
  const bool fits = (i == 0 || (tops[i - 1] <= top && ends[i - 1] <= end)) &&
                    (i + 1 == rows.size() || (top <= tops[i + 1] && end <= ends[i + 1]));
  const auto at = std::lower_bound(outOfOrder.begin(), outOfOrder.end(), i);
  const bool noted = at != outOfOrder.end() && *at == i;
  if (fits) {
    tops[i] = top;
    ends[i] = end;
    if (noted) outOfOrder.erase(at);
  } else if (!noted) {
    if (outOfOrder.size() == kMaxOutOfOrder) return false;
    outOfOrder.insert(at, i);
  }
  return true;
}

void CSurfScroll::RowWindow::Order() {
  outOfOrder.clear();
  unordered = false;
  const size_t n = rows.size();
  // A row out of order with a neighbour, or above the last row kept before
  // it, takes the key of that row (a row far down the list between rows in
  // order is thereby the one noted, not the rows after it).
  int64_t keyTop = INT64_MIN, keyEnd = INT64_MIN;
  int64_t prevTop = INT64_MIN, prevEnd = INT64_MIN;
  for (size_t i = 0; i < n; ++i) {
    const int64_t top = tops[i], end = ends[i];
    const bool odd = top < prevTop || end < prevEnd ||
                     (i + 1 < n && (tops[i + 1] < top || ends[i + 1] < end)) || top < keyTop ||
                     end < keyEnd;
    prevTop = top;
    prevEnd = end;
    if (!odd) {
      keyTop = top;
      keyEnd = end;
      continue;
    }
    if (outOfOrder.size() == kMaxOutOfOrder) {
      outOfOrder.clear();
      unordered = true;
      return;
    }
    outOfOrder.push_back(i);
    tops[i] = keyTop;
    ends[i] = keyEnd;
  }
}

void CSurfScroll::KeyRows(int o) {
  RowWindow& w = m_rowWindow;
  w.tops.resize(w.rows.size());
  w.ends.resize(w.rows.size());
  for (size_t i = 0; i < w.rows.size(); ++i) {
    const CQVRect& r = w.rows[i]->GetRect(o);
    w.tops[i] = r.y;
    w.ends[i] = (int64_t)r.y + r.height;
  }
  w.Order();
}

bool CSurfScroll::ApplyRowEdits(int o) {
  RowWindow& w = m_rowWindow;
  if (w.place.empty())
    for (size_t i = 0; i < w.rows.size(); ++i) w.place.emplace(w.rows[i], i);
  bool rekey = w.unordered;
  for (CSurf* c : w.edited) {
    const bool sticky = (c->GetStyle() & SCROLL_STYLE_STICKY) != 0;
    const auto at = w.place.find(c);
    if (at == w.place.end()) {
      if (!sticky) return false;
      continue;
    }
    if (sticky) return false;
    if (rekey) continue;
    const CQVRect& r = c->GetRect(o);
    rekey = !w.Place(at->second, r.y, (int64_t)r.y + r.height);
  }
  // Too many rows out of order (or, before these edits, every row tested):
  // the list may be in order again.
  if (rekey) {
    KeyRows(o);
    return true;
  }
  // Rows out of order may fit again between their neighbours' new keys.
  for (bool fitted = true; fitted;) {
    fitted = false;
    for (size_t k = 0; k < w.outOfOrder.size();) {
      const size_t noted = w.outOfOrder.size();
      const CQVRect& r = w.rows[w.outOfOrder[k]]->GetRect(o);
      w.Place(w.outOfOrder[k], r.y, (int64_t)r.y + r.height);
      if (w.outOfOrder.size() < noted)
        fitted = true;
      else
        ++k;
    }
  }
  return true;
}

void CSurfScroll::UpdateRowWindow(int o) {
  RowWindow& w = m_rowWindow;
  const uint64_t changes = GetChildChanges();
  if (w.orientation == o && w.changes == changes) return;
  // Only edits since the last look (each bumped the count once).
  if (w.orientation == o && !w.editsLost && w.changes + w.edited.size() == changes &&
      ApplyRowEdits(o)) {
    w.changes = changes;
    w.edited.clear();
    return;
  }
  w.orientation = o;
  w.changes = changes;
  w.edited.clear();
  w.editsLost = false;
  w.rows.clear();
  w.sticky.clear();
  w.place.clear();
  for (CSurf* c = m_firstChild; c; c = c->GetNext())
    (c->GetStyle() & SCROLL_STYLE_STICKY ? w.sticky : w.rows).push_back(c);
  KeyRows(o);
}

std::pair<size_t, size_t> CSurfScroll::RowsInBand(int64_t first, int64_t last) const {
  const RowWindow& w = m_rowWindow;
  if (w.unordered) return {0, w.rows.size()};
  // Keys ending above the band come first, keys starting below it last.
  const auto from =
      std::partition_point(w.ends.begin(), w.ends.end(), [&](int64_t end) { return end < first; });
  const size_t i = (size_t)(from - w.ends.begin());
  const auto to = std::partition_point(w.tops.begin() + (ptrdiff_t)i, w.tops.end(),
                                       [&](int64_t top) { return top <= last; });
  return {i, (size_t)(to - w.tops.begin())};
}

void CSurfScroll::DrawSticky(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx,
                             int32_t renderHeight) {
  const int o = Idx((int)ctx.orientation);
  const int64_t bottom = (int64_t)renderHeight + m_clipBottom;
  int64_t limit = bottom;
  const int32_t sy = m_pos[o].y;
  // The rows just drawn may have moved or restyled their siblings.
  UpdateRowWindow(o);
  const std::vector<CSurf*>& sticky = m_rowWindow.sticky;
  for (auto it = sticky.rbegin(); it != sticky.rend(); ++it) {
    CSurf* c = *it;
    const CQVRect& r = c->GetRect(o);
    const int64_t y = (int64_t)r.y + sy;
    if (y >= bottom) {
      c->SetContentOffset(0, 0);
      continue;
    }
    int64_t shift = 0;
    if (y < 0) shift = y + std::max<int64_t>((int64_t)r.height - limit, 0);
    const int32_t savedY = ctx.offsetY;
    ctx.offsetY = SurfWrap((int64_t)ctx.offsetY - shift);
    c->SetContentOffset(0, SurfWrap(shift));
    c->Render(alpha, clip, matrix, ctx);
    ctx.offsetY = savedY;
    limit = std::min(limit, y + shift);
  }
}

void CSurfScroll::DrawCarousel(int alpha, CRectStack& clip, const float* matrix, RenderContext& ctx,
                               int32_t renderWidth) {
  const int o = Idx((int)ctx.orientation);
  const uint32_t* k = m_carousel[o];
  const int64_t centre = renderWidth / 2, d = k[kFlat], e = k[kRamp];
  const int32_t sx = m_pos[o].x;
  auto centreOf = [&](CSurf* c) {
    const CQVRect& r = c->GetRect(o);
    return (int64_t)r.x + r.width / 2 + sx;
  };
  auto draw = [&](CSurf* c) {
    const int64_t cc = centreOf(c), dist = Abs64(cc - centre);
    const int64_t t = std::min(std::max<int64_t>(dist - d, 0), e);
    const int32_t savedDim = ctx.dimLevel;
    if (m_dimLevel > ctx.dimLevel) ctx.dimLevel = m_dimLevel;
    if (t == 0) {
      c->SetFlags(c->GetFlags() & ~SCROLL_FLAG_CHILD_INERT);
      c->Render(alpha, clip, matrix, ctx);
      ctx.dimLevel = savedDim;
      return;
    }
    c->SetFlags(c->GetFlags() | SCROLL_FLAG_CHILD_INERT);
    const int64_t scale = ((e - t) * 1000 + (int64_t)k[kFarScale] * t) / e;
    if (scale != 0) c->SetViewRect(CQVRect(0, 0, SurfWrap(scale), SurfWrap(scale)));
    int64_t a;
    if (dist <= d + e) {
      a = ((int64_t)k[kFarAlpha] * t + (e - t) * alpha) / e;
    } else {
      const int64_t u = dist - d - e;
      a = u <= e ? (int64_t)k[kFarAlpha] * (e - u) / e : 0;
    }
    const bool right = cc > centre;
    const int64_t tilt = (int64_t)k[kTilt] * t / e;
    c->SetRotation(1, SurfWrap(right ? -tilt : tilt));
    const int64_t shift = (int64_t)k[kShift] * t / e;
    const int32_t savedX = ctx.offsetX;
    ctx.offsetX = SurfWrap((int64_t)ctx.offsetX + (right ? shift : -shift));
    c->Render((int)std::min<int64_t>(std::max<int64_t>(a, 0), 255), clip, matrix, ctx);
    ctx.offsetX = savedX;
    c->SetRotation(1, 0);
    c->SetViewRect(CQVRect(0, 0, 1000, 1000));
    ctx.dimLevel = savedDim;
  };
  CSurf* i = m_firstChild;
  CSurf* j = m_lastChild;
  while (i && j) {
    if (i == j) {
      draw(i);
      break;
    }
    if (Abs64(centreOf(i) - centre) > Abs64(centreOf(j) - centre)) {
      draw(i);
      i = i->GetNext();
    } else {
      draw(j);
      j = j->GetPrev();
    }
  }
}

// --- Bars ---------------------------------------------------------------------------------

void CSurfScroll::DrawImageBar(ScrollBarDesc& bar, int axis, int alpha, const float* matrix,
                               RenderContext& ctx) {
  CGLDIB* texture = Texture(bar.image);
  if (alpha < 1 || !texture) return;
  if (bar.flags & 1) {
    delete bar.vbo;
    bar.vbo = nullptr;
    bar.flags &= ~1u;
  }
  if (!bar.vbo) bar.vbo = new CScrollBarVBO();
  // The caps go as given: the thumb's buffer keeps each within the thumb
  // and the image (longer ones overlap inside the thumb).
  const int32_t length = std::max(bar.thumbLength, 0);
  const int32_t first = bar.firstCap, second = bar.secondCap;
  if (axis)
    bar.vbo->Update(length, bar.rect.height, texture, 1, first, second);
  else
    bar.vbo->Update(bar.rect.width, length, texture, 0, first, second);
  if (bar.vbo->m_bufferID == CVBO::kNoBuffer || !g_pShaderTexture) return;
  float m[16];
  const int64_t x = (int64_t)ctx.offsetX + bar.rect.x + (axis ? bar.thumbOffset : 0);
  const int64_t y = (int64_t)ctx.offsetY + bar.rect.y + (axis ? 0 : bar.thumbOffset);
  MatrixTranslate(matrix, m, (float)x, (float)y, 0.0f);
  g_pShaderTexture->Draw(&ctx, m, alpha, bar.vbo->m_bufferID, texture->m_textureID,
                         GL_TRIANGLE_STRIP, bar.vbo->m_vertexCount, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void CSurfScroll::DrawHorzBar(int alpha, CRectStack& clip, const float* matrix,
                              RenderContext& ctx) {
  DrawImageBar(m_bar[1], 1, alpha, matrix, ctx);
}

void CSurfScroll::DrawVertBar(int alpha, CRectStack& clip, const float* matrix,
                              RenderContext& ctx) {
  ScrollBarDesc& bar = m_bar[0];
  if (!(m_style & SCROLL_STYLE_INDICATORS)) {
    DrawImageBar(bar, 0, alpha, matrix, ctx);
    return;
  }
  CGLDIB* texture = Texture(bar.image);
  if (alpha < 1 || !texture || !g_pShaderTexture) return;
  const int o = Idx((int)ctx.orientation);
  const int32_t tw = texture->m_imageWidth, th = texture->m_imageHeight;
  const int32_t x = SurfWrap((int64_t)View(o, 0) / 2 - tw / 2);
  const int32_t ys[2] = {bar.outerMargin,
                         SurfWrap((int64_t)View(o, 1) - ((int64_t)th + bar.outerMargin))};
  const int turns[2] = {3, 0};
  for (int i = 0; i < 2; ++i) {
    if (m_indicatorAlpha[i] == 0) continue;
    if (!bar.indicators[i]) bar.indicators[i] = new CVBO();
    CVBO* q = bar.indicators[i];
    q->SetQuad(x, ys[i], tw, th, texture, turns[i]);
    if (q->m_bufferID == CVBO::kNoBuffer) continue;
    float m[16];
    MatrixTranslate(matrix, m, (float)ctx.offsetX, (float)ctx.offsetY, 0.0f);
    g_pShaderTexture->Draw(&ctx, m, (int)m_indicatorAlpha[i], q->m_bufferID, texture->m_textureID,
                           GL_TRIANGLE_STRIP, q->m_vertexCount, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
}

// --- Desktop variant ------------------------------------------------------------------------

CSurfScrollDeskTop::CSurfScrollDeskTop(CSurf* parent, uint32_t id, const CQVRect& rect0,
                                       const CQVRect& rect1)
    : CSurfScroll(parent, id, rect0, rect1, 61) {
  m_style |= SURF_STYLE_CLIP;
  m_dragMode = 2;
}

CSurfScrollDeskTop::~CSurfScrollDeskTop() {
  delete m_thumb;
}

void CSurfScrollDeskTop::ReadPayload(CQVMSG* msg, uint32_t headerBits) {
  // The reader sets the record's style after construction: the clip bit is
  // the class's own.
  m_style |= SURF_STYLE_CLIP;
  for (SurfPoint& c : m_content) {
    c.x = msg->GetInt();
    c.y = msg->GetInt();
  }
  m_bar[0].Read(msg);
  m_bar[1].Read(msg);
  m_clipRadius = msg->GetInt();
  m_thumbRadius = msg->GetDWord();
  m_thumbColour = msg->GetDWord();
  m_trackColour = msg->GetDWord();
  if (headerBits & 0x2) {
    for (int o = 0; o < 2; ++o) {
      m_pos[o].x = msg->GetInt();
      m_pos[o].y = msg->GetInt();
      m_target[o] = m_pos[o];
    }
  }
  m_bar[0].enabled = (m_style & SCROLL_STYLE_VBAR) ? 1 : 0;
  m_bar[1].enabled = (m_style & SCROLL_STYLE_HBAR) ? 1 : 0;
  const int o = CurrentIndex();
  LayoutBar(o, m_bar[0], 0);
  LayoutBar(o, m_bar[1], 1);
  m_bar[0].kind = m_bar[1].kind = 1;
}

void CSurfScrollDeskTop::DrawVertBar(int alpha, CRectStack& clip, const float* matrix,
                                     RenderContext& ctx) {
  const ScrollBarDesc& bar = m_bar[0];
  if (alpha < 1 || bar.thumbLength <= 0) return;
  const uint32_t trackAlpha = m_trackColour >> 24;
  if (trackAlpha && g_pShaderFill) {
    float m[16];
    MatrixTranslate(matrix, m, (float)((int64_t)ctx.offsetX + bar.rect.x),
                    (float)((int64_t)ctx.offsetY + bar.rect.y), 0.0f);
    g_pShaderFill->DrawRect(&ctx, m, (int)trackAlpha, bar.rect.width, bar.rect.height,
                            m_trackColour & 0xFFFFFF, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  if (!m_thumb) m_thumb = new CRoundRectVBO();
  // The corner radius is held to half the thumb's smaller side.
  const int32_t width = SurfWrap((int64_t)bar.rect.width - 2 * (int64_t)bar.outerMargin);
  const int32_t radius = CRoundRectVBO::HeldRadius(m_thumbRadius, width, bar.thumbLength);
  m_thumb->Update(width, bar.thumbLength, radius, m_thumbColour, m_thumbColour, 0, 1, -1);
  if (!g_pShaderRoundRect) return;
  float m[16];
  MatrixTranslate(matrix, m, (float)((int64_t)ctx.offsetX + bar.rect.x + bar.outerMargin),
                  (float)((int64_t)ctx.offsetY + bar.rect.y + bar.thumbOffset), 0.0f);
  RoundRectParams params{radius, 1, 1, 1};
  g_pShaderRoundRect->DrawFilled(&ctx, m, alpha, params, m_thumb, 0);
}
