// The surface tree's draw path: input is a run of controller frames (8-byte
// header, payload) sent to a start scene of a rounded rectangle, a text, a
// floor plan view, two scroll containers whose content is taller than their
// view, an arc, the highlight cursor on the rectangle and one of each widget
// (a shaped and a ring rectangle, an image button whose stored image has
// stretch borders, a round button, a picture button, a tool-bar button, a
// desktop scroll container with its thumb showing, a drag handle, a spinner,
// jumping dots and a drawing pad), written once by tests/peers/surfwire.py at
// start-up, then fed to every input's fresh scene as the tests feed theirs.
// Graphic-store frames go to a store of the input's own; other ids are
// steered onto the surface rows as in fuzz_surfdispatch. After every message
// the clock moves 20 ms, the animation and timer passes run and a frame is
// drawn into a 160 x 100 frame buffer of the tests' headless GL (EGL
// surfaceless, Mesa's software rasteriser), so animations are drawn part
// way; at the end taps on the buttons, drags over the drag handle, the
// spinner and the drawing pad (drawn half way), a wheel turn over the
// desktop container, a drag, a pinch and a cancelled press reach the tree
// and three passes of 100 ms are drawn. A frame costs less than the message
// handling around it (about a fifth of the run), so every message gets one.
// Text goes through the programs' own platform font server (fontconfig
// pointed at the DejaVu folder alone). One GL context and one shader set
// serve the whole run.
// The sanitizers, the time-out and the memory limit are the only checks: a
// fault that shows only in the pixels is not caught here.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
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
// Points on the start scene's widgets: taps (x, y) and drags (from, to).
constexpr int kTapImageButton[] = {99, 14}, kTapRoundButton[] = {126, 9},
              kTapPictureButton[] = {148, 9}, kTapToolBar[] = {10, 27};
constexpr int kDragHandle[] = {127, 70, 145, 70}, kDragPad[] = {123, 83, 131, 96},
              kDragSpinner[] = {147, 92, 147, 66};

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
    // The widgets, above the surfaces before them; the image button's idle
    // image is a nine-slice (the button is taller than the image).
    "image_add(1291, png_plain(16, 16, (40, 200, 120, 255)), stretch=(4, 4))",
    "tree(APPEND_TREE, ["
    "(0, Record(50, 58, (40, 2, 20, 14), payload=rect_payload(58, 0xC04020, 0x2040C0, 5, "
    "border=2, shape=0, ring=1))),"
    "(0, Record(51, 41, (62, 2, 20, 14), style=0x80000, payload=rect_payload(41, 0xFFFFFF, "
    "radius=5, border=2))),"
    "(0, Record(52, 4, (84, 2, 30, 24), payload=button_payload((1291, 1291, 1291)))),"
    "(0, Record(53, 59, (116, 2, 20, 14), payload=round_payload("
    "[round_layer(0xFF204080, r=5), round_layer(0xFFFFFFFF, r=5, p=1, q=1, e=2)],"
    "[round_layer(0xFF4080FF, r=5)], [round_layer(0xFF80FF40, r=5)]))),"
    "(0, Record(54, 71, (138, 2, 20, 14), style=0x80000, payload=buttonext_payload(3, "
    "0xFF2060A0, 0xFFFFFF, (0, 0, 20, 14), outline=0xFFFF00, outline_width=2, "
    "outline_alpha=255))),"
    "(0, Record(55, 8, (0, 20, 20, 14), payload=toolbar_payload(8, ["
    "(0x606060, 0x303030, 0xFFFFFF, 0), (0x806020, 0x403010, 0xFFFFFF, 0), "
    "(0x2060A0, 0x103050, 0xFFFFFF, 0)]))),"
    "(0, Record(56, 61, (122, 30, 36, 30), style=0x10000, payload=desktop_payload((36, 300), "
    "vbar=bar_desc(thickness=4), thumb_radius=2), children=["
    "Record(57, 1, (0, 0, 30, 12), payload=rect_payload(1, 0x404040)),"
    "Record(58, 1, (0, 14, 30, 12), payload=rect_payload(1, 0x606060))])),"
    "(0, Record(59, 62, (122, 62, 10, 16), payload=drag_handle_payload(1, 0x80FFFFFF))),"
    "(0, Record(60, 46, (136, 62, 22, 36), payload=spinner_payload(12, 1), children=["
    "Record(61, 1, (0, 0, 22, 12), payload=rect_payload(1, 0x0000C0)),"
    "Record(62, 1, (0, 12, 22, 12), payload=rect_payload(1, 0x00C000)),"
    "Record(63, 1, (0, 24, 22, 12), payload=rect_payload(1, 0xC00000))])),"
    "(0, Record(64, 52, (44, 20, 30, 14), payload=wait_dots_payload(0x808080, 0xFF8080, "
    "rise=400, pause=200, dots=3, size=6, delay=100))),"
    "(0, Record(65, 17, (120, 80, 14, 18), payload=drawpad_payload(0xFFFFFF, 2)))])",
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
    auto deliver = [&](const std::vector<uint8_t>& frame) {
      const uint16_t id = (uint16_t)(frame[2] | frame[3] << 8);
      if (IsStoreMessage(id)) {
        CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
        store.OnMessage(&msg);
      } else {
        runner.Feed(frame);
      }
    };
    for (const std::vector<uint8_t>& frame : g_start) deliver(frame);
    runner.Advance(20);
    runner.Frame();
    std::vector<uint8_t> frame;
    size_t pos = 0;
    while (fuzzsurf::NextFrame(data, size, pos, frame, KeepFrame)) {
      deliver(frame);
      runner.Advance(20);
      runner.Frame();
    }
    // Pointer input over whatever was built: a tap on each button (the
    // picture button toggles), a drag along the drag handle, a fling of the
    // spinner, a stroke on the drawing pad, a wheel turn over the desktop
    // container; then a drag over the first scroll container, a pinch over
    // the plan view, a press that is cancelled.
    for (const int* tap : {kTapImageButton, kTapRoundButton, kTapPictureButton, kTapToolBar}) {
      runner.Press(tap[0], tap[1]);
      runner.Release(tap[0], tap[1]);
    }
    for (const int* drag : {kDragHandle, kDragSpinner}) {
      runner.Press(drag[0], drag[1]);
      runner.Advance(20);
      runner.Move(drag[2], drag[3]);
      runner.Release(drag[2], drag[3]);
    }
    // The stroke's texture is made half way and then updated.
    runner.Press(kDragPad[0], kDragPad[1]);
    runner.Move((kDragPad[0] + kDragPad[2]) / 2, (kDragPad[1] + kDragPad[3]) / 2);
    runner.Advance(20);
    runner.Frame();
    runner.Move(kDragPad[2], kDragPad[3]);
    runner.Release(kDragPad[2], kDragPad[3]);
    runner.Wheel(140, 45, -120);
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
