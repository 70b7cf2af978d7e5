#include "surf/surfdispatch.h"

#include "comm/qvmsg.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surf_cursor.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

constexpr uint16_t kMsgImageAck = 20203;

// Records of a repeated message: handle + 1, none when bit 15 is set.
int RecordCount(const CQVMSG* msg) {
  uint16_t h = msg->GetHandle();
  return (h & 0x8000) ? 0 : (int)h + 1;
}

CQVRect ReadRect32(CQVMSG* msg) {
  int32_t x = msg->GetInt(), y = msg->GetInt(), w = msg->GetInt(), h = msg->GetInt();
  return CQVRect(x, y, w, h);
}

}  // namespace

// What one message's records share.
struct CSurfDispatch::Pass {
  CQVMSG* msg;
  CSurfScene* scene;
  CSurf* root;
  uint32_t orientation;
  uint32_t id;  // of the current record
  // The tree rows' one duplicate check for the whole message, against the
  // whole tree.
  CSurf::ReadSession session;
};

namespace {

using Pass = CSurfDispatch::Pass;

enum : uint8_t {
  kRepeated = 0x1,        // handle + 1 records; otherwise one
  kRootIsMissing = 0x2,   // the main window counts as missing
  kZeroIsWindow = 0x4,    // id 0 names the main window, whatever its id
  kAckEach = 0x8,         // 20203 {id} for each record, found or not (link only)
  kMarkBuild = 0x10,      // the deferred redraw, unless a missing surface stopped it
  kAnimationLock = 0x20,  // the records run under the animation lock too
  kUnlocked = 0x40,       // takes the render-tree lock itself (20121)
};

// One record's action on the surface found; false ends the message.
typedef bool (*RowHandler)(Pass& p, CSurf* s);

bool ReadTree(Pass& p, CSurf* parent) {
  const int atHead = p.msg->GetMsgId() == kSurfMsgInsertTree;
  return parent->ReadSurfaceTree(p.msg, atHead, 1, &p.session) != 0;
}

bool RemoveChild(Pass& p, CSurf* parent) {
  const uint32_t childId = p.msg->GetDWord();
  p.scene->AddToGarbage(parent->RemoveChildById(childId));
  return true;
}

bool DeleteChildren(Pass& p, CSurf* s) {
  s->DeleteChildren();
  return true;
}

bool Payload(Pass& p, CSurf* s) {
  s->ReadPayload(p.msg, 0);
  return true;
}

bool SetRect(Pass& p, CSurf* s) {
  const int index = p.msg->GetMsgId() == kSurfMsgRect0 ? 0 : 1;
  const CQVRect r = ReadRect32(p.msg);
  s->StopAnimation(6, index);
  s->SetRect(index, r, 0);
  return true;
}

bool Command(Pass& p, CSurf* s) {
  const uint32_t code = p.msg->GetDWord(), value = p.msg->GetDWord(), arg = p.msg->GetDWord();
  s->Command(code, value, arg);
  return true;
}

bool ScriptAsync(Pass& p, CSurf* s) {
  s->AnimateAsync(p.msg);
  p.root->OnVisibilityChanged();
  p.scene->ClearDeferredRedraw();
  // The controller answered: a lock-out press no longer silences the
  // buttons.
  p.scene->ClearUserInput();
  return true;
}

bool Invalidate(Pass& p, CSurf* s) {
  s->Invalidate();
  return true;
}

bool ImageData(Pass& p, CSurf* s) {
  const uint32_t flags = p.msg->GetDWord();
  CQVRect r0, r1;
  if (flags & (1u << 16)) r0 = ReadRect32(p.msg);
  if (flags & (1u << 17)) r1 = ReadRect32(p.msg);
  s->OnImageData(flags, p.msg);
  if (flags & (1u << 16)) {
    s->SetViewRect(CQVRect(0, 0, 1000, 1000));
    s->SetRect(0, r0, 0);
  }
  if (flags & (1u << 17)) {
    s->SetViewRect(CQVRect(0, 0, 1000, 1000));
    s->SetRect(1, r1, 0);
  }
  return true;
}

bool Property(Pass& p, CSurf* s) {
  const uint32_t code = p.msg->GetDWord(), v1 = p.msg->GetDWord(), v2 = p.msg->GetDWord();
  const uint32_t ms = p.msg->GetDWord();
  s->SetProperty(code, v1, v2, ms);
  return true;
}

bool ImageChunk(Pass& p, CSurf* s) {
  s->OnImageChunk(p.msg);
  return true;
}

bool CursorMove(Pass& p, CSurf*) {
  const uint32_t id = p.msg->GetDWord();
  const uint8_t mode = p.msg->GetByte(), shape1 = p.msg->GetByte(), base = p.msg->GetByte();
  const uint8_t shape2 = p.msg->GetByte();
  if (!p.msg->HasError()) p.scene->MoveCursorTo(id, mode, shape1, base, shape2, 100);
  return true;
}

bool CursorHome(Pass& p, CSurf*) {
  if (p.msg->GetDWord() == 0 && !p.msg->HasError() && p.scene->GetCursor())
    p.scene->GetCursor()->MoveTo((int)p.orientation, 0, 0, 0);
  return true;
}

bool CursorLook(Pass& p, CSurf*) {
  const uint8_t alpha = p.msg->GetByte(), opacity = p.msg->GetByte();
  const uint32_t fill = p.msg->GetColor3B(), glow = p.msg->GetColor3B();
  if (!p.msg->HasError() && p.scene->GetCursor())
    p.scene->GetCursor()->SetAppearance(alpha, opacity, fill, glow);
  return true;
}

bool ScrollPage(Pass& p, CSurf* s) {
  s->ScrollPage((int)p.orientation, p.msg->GetInt());
  return true;
}

bool Slide(Pass& p, CSurf* s) {
  const int32_t direction = p.msg->GetInt(), speed = p.msg->GetInt();
  const CQVRect r = p.msg->GetDXYRect16();
  if (p.scene->GetCursor()) p.scene->GetCursor()->ClearTarget();
  if (p.msg->HasError()) return false;
  s->SlideToEdge((int)p.orientation, direction, speed, r);
  return true;
}

bool Rotate(Pass& p, CSurf* s) {
  const uint32_t index = p.msg->GetDWord(), angle = p.msg->GetDWord(), ms = p.msg->GetDWord();
  const uint32_t flags = p.msg->GetDWord();
  s->AnimateRotation((int)index, (int32_t)angle, ms, flags);
  return true;
}

bool Jog(Pass& p, CSurf* s) {
  uint32_t block[6] = {p.orientation};
  for (int k = 1; k < 6; ++k) block[k] = p.msg->GetDWord();
  if (!p.msg->HasError()) s->Jog(block);
  return true;
}

bool AckAction(Pass& p, CSurf* s) {
  s->AckActionReport(0);
  return true;
}

bool ViewRect(Pass& p, CSurf* s) {
  const CQVRect r = p.msg->GetDXYRect16();
  s->StopAnimation(9, -1);
  s->SetViewRect(r);
  return true;
}

bool ZoomLimits(Pass& p, CSurf* s) {
  s->ReadZoomLimits(p.msg);
  return true;
}

bool AnimateView(Pass& p, CSurf* s) {
  const CQVRect r = p.msg->GetDXYRect16();
  const uint32_t ms = p.msg->GetDWord();
  s->AnimateRect((int)p.orientation, 9, s->GetViewRect(), r, 0, ms, 0, SURF_EASE_LINEAR, 1);
  return true;
}

bool Custom(Pass& p, CSurf* s) {
  // Addressed to the main window, it is the window's own (its trace
  // windows).
  if (s == p.root) {
    if (p.scene->GetHost()) p.scene->GetHost()->OnRootCustomMessage(p.msg);
  } else {
    s->OnCustomMessage(p.msg);
  }
  return true;
}

bool ImageRect(Pass& p, CSurf* s) {
  const uint32_t a = p.msg->GetDWord(), b = p.msg->GetDWord();
  const CQVRect r = ReadRect32(p.msg);
  const uint32_t c = p.msg->GetDWord();
  s->SetImageRect(a, b, r, c);
  return true;
}

bool SortChildren(Pass& p, CSurf* s) {
  s->SortChildren();
  return true;
}

bool StreamInfo(Pass& p, CSurf* s) {
  s->OnStreamInfo(p.msg);
  return true;
}

}  // namespace

// One row: its id, what a missing surface does, the fixed bytes after the
// id that a skipped record passes over, how the message is held, and the
// action on a surface found.
struct CSurfDispatch::Row {
  uint16_t id;
  SurfMissing missing;
  uint8_t skipBytes;
  uint8_t flags;
  RowHandler handle;
};

namespace {

using Row = CSurfDispatch::Row;
using M = SurfMissing;

constexpr Row kRows[] = {
    {kSurfMsgInsertTree, M::kStop, 0, kRepeated | kMarkBuild, ReadTree},
    {kSurfMsgAppendTree, M::kStop, 0, kRepeated | kMarkBuild, ReadTree},
    {kSurfMsgRemoveChild, M::kSkip, 4, kRepeated | kMarkBuild | kAnimationLock, RemoveChild},
    {kSurfMsgDeleteChildren, M::kStop, 0, kRepeated, DeleteChildren},
    {kSurfMsgPayload, M::kGoOn, 0, kRepeated, Payload},
    {kSurfMsgRect0, M::kSkip, 16, kRepeated, SetRect},
    {kSurfMsgRect1, M::kSkip, 16, kRepeated, SetRect},
    {kSurfMsgCommand, M::kSkip, 12, kRepeated, Command},
    {kSurfMsgScript, M::kNothing, 0, kUnlocked, nullptr},
    {kSurfMsgScriptAsync, M::kNothing, 0, 0, ScriptAsync},
    {kSurfMsgInvalidate, M::kNothing, 0, 0, Invalidate},
    {kSurfMsgImageData, M::kSkip, 4, kRepeated | kAckEach, ImageData},
    {kSurfMsgProperty, M::kStop, 0, kRepeated, Property},
    {kSurfMsgImageChunk, M::kNothing, 0, 0, ImageChunk},
    {kSurfMsgCursorMove, M::kNoSurface, 0, kRepeated, CursorMove},
    {kSurfMsgCursorHome, M::kNoSurface, 0, 0, CursorHome},
    {kSurfMsgCursorLook, M::kNoSurface, 0, kRepeated, CursorLook},
    {kSurfMsgScrollPage, M::kStop, 0, kRepeated, ScrollPage},
    {kSurfMsgSlide, M::kStop, 0, kRepeated, Slide},
    {kSurfMsgRotate, M::kStop, 0, kRepeated, Rotate},
    {kSurfMsgJog, M::kStop, 0, kRepeated, Jog},
    {kSurfMsgAckAction, M::kSkip, 0, kRepeated, AckAction},
    {kSurfMsgViewRect, M::kStop, 0, kRepeated, ViewRect},
    {kSurfMsgZoomLimits, M::kSkip, 32, kRepeated | kRootIsMissing, ZoomLimits},
    {kSurfMsgAnimateView, M::kStop, 0, kRepeated, AnimateView},
    {kSurfMsgCustom, M::kGoOn, 0, kRepeated | kZeroIsWindow, Custom},
    {kSurfMsgImageRect, M::kSkip, 28, kRepeated, ImageRect},
    {kSurfMsgSortChildren, M::kNothing, 0, 0, SortChildren},
    // Target 0 is the local media server's, not a surface's. Last: the
    // surface fuzz target steers its input onto the rows before it.
    {kSurfMsgStreamInfo, M::kNothing, 0, kRootIsMissing, StreamInfo},
};

const Row* FindRow(uint16_t id) {
  for (const Row& r : kRows)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace

int CSurfDispatch::IsSurfaceMessage(uint16_t msgId) {
  return FindRow(msgId) != nullptr;
}

SurfMissing CSurfDispatch::MissingRule(uint16_t msgId) {
  const Row* row = FindRow(msgId);
  return row ? row->missing : SurfMissing::kNoSurface;
}

size_t CSurfDispatch::RowCount() {
  return sizeof(kRows) / sizeof(kRows[0]);
}

uint16_t CSurfDispatch::RowId(size_t index) {
  return index < RowCount() ? kRows[index].id : 0;
}

int CSurfDispatch::DispatchBlockingScript(CQVMSG* msg) {
  // The wait runs without the render-tree lock: the frames that move the
  // script's animations need it.
  SurfWallTime t0 = m_scene->GetClock()->WallNow();
  uint32_t ms;
  {
    CSurfHold render(m_scene->GetRenderLock());
    CSurf* root = m_scene->GetRoot();
    CSurf* s = root ? root->FindById(msg->GetDWord()) : nullptr;
    if (!s) return 1;
    ms = s->StartScript(msg, t0.seconds, t0.microseconds);
  }
  m_scene->FinishScript(ms);
  CSurfHold render(m_scene->GetRenderLock());
  if (CSurf* root = m_scene->GetRoot()) root->OnVisibilityChanged();
  m_scene->ClearDeferredRedraw();
  // The controller answered: a lock-out press no longer silences the
  // buttons.
  m_scene->ClearUserInput();
  return 1;
}

int CSurfDispatch::Dispatch(CQVMSG* msg) {
  const Row* row = msg ? FindRow(msg->GetMsgId()) : nullptr;
  if (!row) return 0;
  if (!m_scene) return 1;
  if (row->flags & kUnlocked) return DispatchBlockingScript(msg);
  CSurfHold render(m_scene->GetRenderLock());
  CSurf* root = m_scene->GetRoot();
  if (!root) return 1;
  Pass p{msg, m_scene, root, m_scene->GetOrientation(), 0, {}};
  p.session.scope = root;
  const int n = (row->flags & kRepeated) ? RecordCount(msg) : 1;
  bool stopped = false;
  {
    CSurfHold anim((row->flags & kAnimationLock) ? m_scene->GetAnimationLock() : nullptr);
    // A record count from the header may promise far more records than
    // the payload holds: the loop ends at the first failed read.
    for (int i = 0; i < n && !msg->HasError(); ++i) {
      CSurf* s = nullptr;
      if (row->missing != SurfMissing::kNoSurface) {
        p.id = msg->GetDWord();
        s = (row->flags & kZeroIsWindow) && p.id == 0 ? root : root->FindById(p.id);
        if (s == root && (row->flags & kRootIsMissing)) s = nullptr;
      }
      bool goOn = true;
      if (s || row->missing == SurfMissing::kNoSurface) {
        goOn = row->handle(p, s);
      } else if (row->missing == SurfMissing::kStop) {
        stopped = true;
        goOn = false;
      } else if (row->missing == SurfMissing::kSkip) {
        msg->Skip(row->skipBytes);
      }
      if ((row->flags & kAckEach) && !msg->GetRelayMark()) {
        CQVMSG ack(0, kMsgImageAck, 4, 0);
        ack.WriteInt(p.id);
        m_scene->SendReport(&ack);
      }
      if (!goOn) break;
    }
  }
  if ((row->flags & kMarkBuild) && !stopped) m_scene->MarkBuild();
  return 1;
}
