#include "surf/surfdispatch.h"

#include "comm/qvmsg.h"
#include "surf/surf.h"
#include "surf/surf_animation.h"
#include "surf/surf_cursor.h"
#include "surf/surfclock.h"
#include "surf/surfhost.h"
#include "surf/surfscene.h"

namespace {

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

int CSurfDispatch::IsSurfaceMessage(uint16_t msgId) {
  switch (msgId) {
    case 20113:
    case 20114:
    case 20115:
    case 20116:
    case 20117:
    case 20118:
    case 20119:
    case 20120:
    case 20121:
    case 20122:
    case 20124:
    case 20125:
    case 20136:
    case 20140:
    case 20145:
    case 20146:
    case 20147:
    case 20148:
    case 20149:
    case 20152:
    case 20153:
    case 20154:
    case 20168:
    case 20172:
    case 20184:
    case 20185:
    case 21215:
    case 21226:
    case 20300:
      return 1;
    default:
      return 0;
  }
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
  if (!msg || !IsSurfaceMessage(msg->GetMsgId())) return 0;
  if (!m_scene) return 1;
  if (msg->GetMsgId() == 20121) return DispatchBlockingScript(msg);
  CSurfHold render(m_scene->GetRenderLock());
  CSurf* root = m_scene->GetRoot();
  if (!root) return 1;
  uint32_t o = m_scene->GetOrientation();
  int n = RecordCount(msg);
  // A record count from the header may promise far more records than the
  // payload holds: every loop ends at the first failed read.
  auto more = [&](int i) { return i < n && !msg->HasError(); };

  switch (msg->GetMsgId()) {
    case 20113:
    case 20114: {
      int atHead = msg->GetMsgId() == 20113;
      // One duplicate check for the whole message, against the whole tree.
      CSurf::ReadSession session;
      session.scope = root;
      for (int i = 0; more(i); ++i) {
        CSurf* parent = root->FindById(msg->GetDWord());
        if (!parent) return 1;  // the rest is ignored, no redraw mark
        if (!parent->ReadSurfaceTree(msg, atHead, 1, &session)) break;
      }
      m_scene->MarkBuild();
      return 1;
    }
    case 20115: {
      {
        CSurfHold anim(m_scene->GetAnimationLock());
        for (int i = 0; more(i); ++i) {
          uint32_t parentId = msg->GetDWord();
          uint32_t childId = msg->GetDWord();
          CSurf* parent = root->FindById(parentId);
          if (!parent) continue;
          m_scene->AddToGarbage(parent->RemoveChildById(childId));
        }
      }
      m_scene->MarkBuild();
      return 1;
    }
    case 20116:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (!s) break;
        s->DeleteChildren();
      }
      return 1;
    case 20117:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (s) s->ReadPayload(msg, 0);
      }
      return 1;
    case 20118:
    case 20119: {
      int index = msg->GetMsgId() == 20118 ? 0 : 1;
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        CQVRect r = ReadRect32(msg);
        if (!s) continue;
        s->StopAnimation(6, index);
        s->SetRect(index, r, 0);
      }
      return 1;
    }
    case 20120:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        uint32_t code = msg->GetDWord(), value = msg->GetDWord(), arg = msg->GetDWord();
        if (s) s->Command(code, value, arg);
      }
      return 1;
    case 20122: {
      CSurf* s = root->FindById(msg->GetDWord());
      if (!s) return 1;
      s->AnimateAsync(msg);
      root->OnVisibilityChanged();
      m_scene->ClearDeferredRedraw();
      m_scene->ClearUserInput();
      return 1;
    }
    case 20152:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        uint32_t index = msg->GetDWord(), angle = msg->GetDWord(), ms = msg->GetDWord();
        uint32_t flags = msg->GetDWord();
        if (s) s->AnimateRotation((int)index, (int32_t)angle, ms, flags);
      }
      return 1;
    case 20153:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        uint32_t block[6] = {o};
        for (int k = 1; k < 6; ++k) block[k] = msg->GetDWord();
        if (s && !msg->HasError()) s->Jog(block);
      }
      return 1;
    case 20172:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (s && s != root)
          s->ReadZoomLimits(msg);
        else
          msg->Skip(32);
      }
      return 1;
    case 20184:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        CQVRect r = msg->GetDXYRect16();
        uint32_t ms = msg->GetDWord();
        if (s) s->AnimateRect((int)o, 9, s->GetViewRect(), r, 0, ms, 0, SURF_EASE_LINEAR, 1);
      }
      return 1;
    case 20124: {
      CSurf* s = root->FindById(msg->GetDWord());
      if (s) s->Invalidate();
      return 1;
    }
    case 20125:
      for (int i = 0; more(i); ++i) {
        uint32_t id = msg->GetDWord();
        uint32_t flags = msg->GetDWord();
        CSurf* s = root->FindById(id);
        if (s) {
          CQVRect r0, r1;
          if (flags & (1u << 16)) r0 = ReadRect32(msg);
          if (flags & (1u << 17)) r1 = ReadRect32(msg);
          s->OnImageData(flags, msg);
          if (flags & (1u << 16)) {
            s->SetViewRect(CQVRect(0, 0, 1000, 1000));
            s->SetRect(0, r0, 0);
          }
          if (flags & (1u << 17)) {
            s->SetViewRect(CQVRect(0, 0, 1000, 1000));
            s->SetRect(1, r1, 0);
          }
        }
        if (!msg->GetRelayMark()) {
          CQVMSG ack(0, 20203, 4, 0);
          ack.WriteInt(id);
          m_scene->SendReport(&ack);
        }
      }
      return 1;
    case 20136:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (!s) break;
        uint32_t code = msg->GetDWord(), v1 = msg->GetDWord(), v2 = msg->GetDWord();
        uint32_t ms = msg->GetDWord();
        s->SetProperty(code, v1, v2, ms);
      }
      return 1;
    case 20140: {
      CSurf* s = root->FindById(msg->GetDWord());
      if (s) s->OnImageChunk(msg);
      return 1;
    }
    case 20145:
      for (int i = 0; more(i); ++i) {
        uint32_t id = msg->GetDWord();
        uint8_t mode = msg->GetByte(), shape1 = msg->GetByte(), base = msg->GetByte();
        uint8_t shape2 = msg->GetByte();
        if (!msg->HasError()) m_scene->MoveCursorTo(id, mode, shape1, base, shape2, 100);
      }
      return 1;
    case 20146:
      if (msg->GetDWord() == 0 && !msg->HasError() && m_scene->GetCursor())
        m_scene->GetCursor()->MoveTo((int)o, 0, 0, 0);
      return 1;
    case 20147:
      for (int i = 0; more(i); ++i) {
        uint8_t alpha = msg->GetByte(), opacity = msg->GetByte();
        uint32_t fill = msg->GetColor3B(), glow = msg->GetColor3B();
        if (!msg->HasError() && m_scene->GetCursor())
          m_scene->GetCursor()->SetAppearance(alpha, opacity, fill, glow);
      }
      return 1;
    case 20149:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        int32_t direction = msg->GetInt(), speed = msg->GetInt();
        CQVRect r = msg->GetDXYRect16();
        if (m_scene->GetCursor()) m_scene->GetCursor()->ClearTarget();
        if (!s || msg->HasError()) break;
        s->SlideToEdge((int)o, direction, speed, r);
      }
      return 1;
    case 20148:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (!s) break;
        s->ScrollPage((int)o, msg->GetInt());
      }
      return 1;
    case 20154:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (s) s->AckActionReport(0);
      }
      return 1;
    case 20168:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        if (!s) break;
        CQVRect r = msg->GetDXYRect16();
        s->StopAnimation(9, -1);
        s->SetViewRect(r);
      }
      return 1;
    case 20185:
      for (int i = 0; more(i); ++i) {
        uint32_t id = msg->GetDWord();
        if (id == 0) {
          if (m_scene->GetHost()) m_scene->GetHost()->OnRootCustomMessage(msg);
          continue;
        }
        CSurf* s = root->FindById(id);
        if (s) s->OnCustomMessage(msg);
      }
      return 1;
    case 21215:
      for (int i = 0; more(i); ++i) {
        CSurf* s = root->FindById(msg->GetDWord());
        uint32_t a = msg->GetDWord(), b = msg->GetDWord();
        CQVRect r = ReadRect32(msg);
        uint32_t c = msg->GetDWord();
        if (s) s->SetImageRect(a, b, r, c);
      }
      return 1;
    case 21226: {
      CSurf* s = root->FindById(msg->GetDWord());
      if (s) s->SortChildren();
      return 1;
    }
    case 20300: {
      // Target 0 is the local media server's, not a surface's.
      uint32_t target = msg->GetDWord();
      CSurf* s = target ? root->FindById(target) : nullptr;
      if (s) s->OnStreamInfo(msg);
      return 1;
    }
    default:
      return 0;
  }
}
