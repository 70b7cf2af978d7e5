// The surface tree's draw path: input is a run of controller frames (8-byte
// header, payload) sent to a start scene of a rounded rectangle, a text, a
// floor plan view, two scroll containers whose content is taller than their
// view, an arc and the highlight cursor on the rectangle (written once by
// tests/peers/surfwire.py at start-up, then fed to every input's fresh
// scene as the tests feed theirs). Graphic-store frames go to a store of the
// input's own; other ids are steered onto the surface rows as in
// fuzz_surfdispatch. After every message the clock moves 20 ms, the
// animation and timer passes run and a frame is drawn into a 160 x 100
// frame buffer of the tests' headless GL (EGL surfaceless, Mesa's software
// rasteriser), so animations are drawn part way; at the end a drag, a pinch
// and a cancelled press reach the tree and three passes of 100 ms are
// drawn. A frame costs less than the message handling around it (about a
// fifth of the run), so every message gets one. Text goes through the
// programs' own platform font server (fontconfig pointed at the DejaVu
// folder alone). One GL context and one shader set serve the whole run.
// The sanitizers, the time-out and the memory limit are the only checks: a
// fault that shows only in the pixels is not caught here.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "comm/qvmsg.h"
#include "fuzzsurf.h"
#include "gl/glservices_gl.h"
#include "gl/harness/glharness.h"
#include "gl/shaders.h"
#include "graphics/graphstore.h"
#include "graphics/mac_fontserver.h"
#include "plansurf/surf_planview.h"
#include "surf/fixedfont/fixedfont.h"
#include "surf/scenerunner/scenerunner.h"
#include "surf/surf_cursor.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

namespace {

constexpr int kWidth = 160, kHeight = 100;

glharness::CHeadlessGL* g_gl = nullptr;
std::vector<std::vector<uint8_t>> g_start;

// The start scene, in surfwire.py's terms.
const char* const kStartScene[] = {
    "tree(APPEND_TREE, ["
    "(0, Record(1, 1, (4, 4, 60, 30), payload=rect_payload(1, 0x3060C0, 0x3060C0, 12))),"
    "(0, Record(2, 6, (70, 4, 60, 20), payload=text_payload(6, 'Lounge 21', 0xFFFFFF, 14))),"
    "(0, Record(3, 60, (4, 40, 72, 56), payload=planview_payload(60, [plan_layout(["
    "plan_polygon([(100, 100), (900, 100), (900, 800), (100, 800)], fill=0xFF, outline=0xFF00),"
    "plan_wall((100, 100), [(900, 0), (800, 1)])])], scale=1000))),"
    "(0, Record(4, 5, (80, 28, 36, 68), payload=scroll_payload(5, (36, 200)), children=["
    "Record(5, 1, (0, 0, 36, 20), payload=rect_payload(1, 0x808080)),"
    "Record(6, 6, (0, 24, 36, 16), payload=text_payload(6, 'Row 2', 0xFFFFFF, 12))])),"
    "(0, Record(7, 5, (120, 28, 36, 68), payload=scroll_payload(5, (36, 200)), children=["
    "Record(8, 1, (0, 0, 36, 20), payload=rect_payload(1, 0x20A020))])),"
    "(0, Record(9, 29, (134, 4, 22, 22), payload=colour3(0x40C0FF) + colour3(0x40C0FF) + "
    "bytes([4]) + i16(0, 270)))])",
    // The cursor onto the rectangle: glow 20, core inset 20, inset base 20.
    "repeated(CURSOR_MOVE, [u32(1) + bytes([20, 20, 20, 0xFF])])",
};

bool IsStoreMessage(uint16_t id) {
  switch (id) {
    case CGraphicStore::MSG_ADD:
    case CGraphicStore::MSG_DELETE:
    case CGraphicStore::MSG_CLEAR:
    case CGraphicStore::MSG_ADD_PRIMITIVE:
    case CGraphicStore::MSG_DELETE_PRIMITIVE:
    case CGraphicStore::MSG_CLEAR_PRIMITIVES:
      return true;
    default:
      return false;
  }
}

int KeepFrame(uint16_t id) {
  return IsStoreMessage(id) || CSurfDispatch::IsSurfaceMessage(id);
}

void Fail(const std::string& why) {
  fprintf(stderr, "fuzz_surfdraw: %s\n", why.c_str());
  exit(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never closed: the display outlives the run (see glharness.h).
  g_gl = new glharness::CHeadlessGL;
  if (!g_gl->Open(kWidth, kHeight)) Fail(g_gl->Reason());
  CreateShaders();
  InstallGLServices();
  surftest::UseDejaVuFontConfig();
  SetFontServer(new CmacFontServer);
  RegisterPlanSurfTypes();
  std::vector<std::string> exprs(std::begin(kStartScene), std::end(kStartScene));
  g_start = surftest::Wire(exprs);
  for (const std::vector<uint8_t>& frame : g_start)
    if (frame.size() < CQVMSG::kHeaderSize) Fail("surfwire.py wrote no start scene");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CGraphicStore store;  // outlives the scene, whose surfaces hold its items
  SetGraphicStore(&store);
  {
    surftest::CSceneRunner runner(kWidth, kHeight, g_gl);
    runner.Root()->SetColor(0x302010);
    // The main window's start-up move: the cursor rests on the window.
    runner.Scene()->GetCursor()->MoveTo(0, CSurfCursor::kWindowId, 0, 500);
    for (const std::vector<uint8_t>& frame : g_start) runner.Feed(frame);
    runner.Advance(20);
    runner.Frame();
    std::vector<uint8_t> frame;
    size_t pos = 0;
    while (fuzzsurf::NextFrame(data, size, pos, frame, KeepFrame)) {
      const uint16_t id = (uint16_t)(frame[2] | frame[3] << 8);
      if (IsStoreMessage(id)) {
        CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
        store.OnMessage(&msg);
      } else {
        runner.Feed(frame);
      }
      runner.Advance(20);
      runner.Frame();
    }
    // Pointer input over whatever was built: a drag over the first scroll
    // container, a pinch over the plan view, a press that is cancelled.
    runner.Press(98, 80);
    runner.Advance(20);
    runner.Move(98, 50);
    runner.Advance(20);
    runner.Frame();
    runner.Release(98, 40);
    runner.PinchBegin(20, 60, 50, 80);
    runner.PinchMove(10, 50, 60, 90);
    runner.Advance(20);
    runner.Frame();
    runner.Release(60, 90);
    runner.Press(30, 15);
    runner.Cancel(30, 15);
    for (int i = 0; i < 3; i++) {
      runner.Advance(100);
      runner.Frame();
    }
  }
  SetGraphicStore(nullptr);
  return 0;
}
