// The surface-definition reader: one list of surface records (messages 20113
// and 20114) read into new subtrees that are linked when complete.
#include <stdio.h>

#include "comm/qvmsg.h"
#include "surf/surf.h"
#include "surf/surfscene.h"
#include "surf/surftypes.h"
#include "util/qvdiag.h"

namespace {

constexpr uint32_t kHeaderViewRect = 1u << 18;
constexpr uint32_t kHeaderRotations = 1u << 19;
constexpr uint32_t kHeaderWideRects = 1u << 28;
constexpr uint32_t kCountFollows = 1023;

}  // namespace

int CSurf::ReadSurfaceTree(CQVMSG* msg, int insertAtHead, int32_t count, ReadSession* session) {
  if (!msg) return 0;
  ReadSession own;
  ReadSession& state = session ? *session : own;
  if (!state.scope) state.scope = this;
  if (!state.idsKnown) {
    // A scope in the id index answers each record by a lookup.
    if (!state.scope->m_index) {
      CSurf* top = state.scope;
      for (CSurf* s = top; s; s = SurfNextInSubtree(s, top)) state.ids.Insert(s->m_id);
    }
    state.idsKnown = true;
  }
  if (!state.stop) ReadRecords(msg, insertAtHead, count, state, 1);
  return !state.stop && !msg->HasError();
}

void CSurf::ReadRecords(CQVMSG* msg, int insertAtHead, int32_t count, ReadSession& state,
                        int depth) {
  if (count >= 1 && depth > kSurfMaxReadDepth) {
    state.stop = true;
    return;
  }
  while (count >= 1) {
    if (msg->HasError() || state.stop) return;
    if (depth == 1) state.tooDeep = false;  // judged per subtree
    uint32_t id = msg->GetDWord();
    uint32_t header = msg->GetDWord();
    if (msg->HasError()) return;  // not even the header: nothing to build
    bool duplicate = !state.ids.Insert(id);
    if (!duplicate && state.scope->m_index) duplicate = state.scope->FindById(id) != nullptr;
    if (duplicate) QV_ASSERT(0);  // built all the same
    int32_t children = (int32_t)((header >> 8) & 0x3FF);
    if ((uint32_t)children == kCountFollows) children = msg->GetInt();
    CQVRect r0, r1;
    if (header & kHeaderWideRects) {
      r0 = msg->GetDXYRect();
      r1 = msg->GetDXYRect();
    } else {
      r0 = msg->GetDXYRect16();
      r1 = msg->GetDXYRect16();
    }
    int32_t rotations[3] = {0, 0, 0};
    if (header & kHeaderRotations) {
      for (int32_t& r : rotations) r = msg->GetInt();
    }
    CQVRect view;
    if (header & kHeaderViewRect) view = msg->GetDXYRect16();
    uint32_t style = msg->GetDWord();

    // Past the tree's depth bound the record is still read, so that what
    // follows stays in step, but its whole subtree is refused below.
    if (m_depth >= kSurfMaxTreeDepth) state.tooDeep = true;

    uint32_t code = header & 0xFF;
    SurfFactory factory = FindSurfType(code);
    CSurf* s = factory ? factory(this, id, r0, r1, code) : CreateChild(code, id, r0, r1);
    if (!s) return;  // unknown type: this list ends here
    for (int i = 0; i < 3; ++i) s->SetRotation(i, rotations[i]);
    s->SetStyle(style & ~SURF_STYLE_RENDER_TARGET);
    s->SetAlphaQuiet((header >> 20) & 0xFF);
    s->ReadPayload(msg, header >> 28);
    if (header & kHeaderViewRect) s->SetViewRect(view);
    uint32_t own = s->GetStyle();
    if (!(own & SURF_STYLE_RENDER_TARGET)) s->m_renderTarget = m_renderTarget;
    if (!(own & (SURF_STYLE_OFFSET_SELF | SURF_STYLE_GROUP_ROOT | SURF_STYLE_RENDER_TARGET)))
      s->m_groupRoot = m_groupRoot;
    s->ReadRecords(msg, 0, children, state, depth + 1);

    CSurfScene* scene = GetSurfScene();
    if (depth == 1 && state.tooDeep) {
      fprintf(stderr,
              "surface tree: a subtree under surface %u would lie deeper than %d levels: refused\n",
              m_id, kSurfMaxTreeDepth);
      if (scene)
        scene->AddToGarbage(s);
      else
        delete s;
      --count;
      continue;
    }
    if (scene) scene->GetRenderLock()->Lock();
    if (insertAtHead)
      InsertChildAtHead(s);
    else
      AddChild(s);
    if (scene) scene->GetRenderLock()->Unlock();
    --count;
  }
}
