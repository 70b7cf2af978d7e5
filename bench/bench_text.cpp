// Caret placement in a long text surface on the TrueType server (DejaVu
// Sans, 16 px): one press in the middle of a 10,000-character text, which
// measures every prefix to find the nearest boundary, against one
// GetTextExtent of the whole text (the anchor), and the same at 19,999
// characters (the most an 8-bit string holds) against 10,000: the press
// must grow linearly with the text. Ratios of CPU time. The same for mapping
// a point to a character in a single-line edit text of that length.
//
// Pastes into the launcher's fields on the platform server (the programs'
// own, 16 px): the clipboard users pasted (lines of 99 letters and a line
// feed) cut to 1,000, 10,000 and 100,000 characters, into an empty
// single-line (400 x 40) and multi-line (400 x 200) field, handed over as
// the main window hands a paste to the focused field. A field holds at most
// 19,999 8-bit characters, so the longest paste fills it and the rest is
// refused. Then, on a field holding that paste less its last character: a
// key at the end (typed and taken back), the arrows (left and right; up and down in the multi-line
// field), presses near both ends (a double click), and the rendering of what the single-line
// field shows. The anchor is one GetTextExtent of the whole 100,000-character
// text; the growth ratio is the 100,000-character paste over the
// 10,000-character one.
//
// What the controller is sent for a paste of 10,000 and 100,000 characters
// into a field of its own (reports on, in a scene): the bytes of every
// report, against the bytes of the text the field keeps (the anchor), and
// the growth from one size to the other. Every text report carries the
// whole text, so one per character would grow with the square of it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "bench_font.h"
#include "bench_ratio.h"
#include "comm/qvmsg.h"
#include "graphics/ft_fontserver.h"
#include "graphics/glservices.h"
#include "graphics/mac_fontserver.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf_edittext.h"
#include "surf/surf_rect.h"
#include "surf/surf_text.h"
#include "surf/surfscene.h"
#include "util/qvrect.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 16;

std::string Words(int n) {
  const char* words[] = {"kitchen", "lights", "dim", "to", "forty", "percent", "at", "dusk"};
  std::string s;
  for (int i = 0; (int)s.size() < n; i++) {
    if (!s.empty()) s += ' ';
    s += words[(i * 5 + i / 3) % 8];
  }
  s.resize(n);
  return s;
}

CFT_FontServer* Server() {
  static CFT_FontServer* server = [] {
    CFT_FontServer* s = new CFT_FontServer;
    s->SetFontFile(CQVString(kFont));
    return s;
  }();
  return server;
}

// A caret-mode text whose texture width is what a build would find (no GL
// here: the width comes from the server's measure).
class BenchText : public CSurfText {
 public:
  BenchText(const CQVString& text, int32_t width)
      : CSurfText(nullptr, 1, CQVRect(0, 0, width, 40), CQVRect(0, 0, width, 40), 6) {
    SetStyle(STYLE_CARET);
    SetText(text);
    SetLineHeights(kSize);
    m_textWidth = width;
  }
};

void Press(benchmark::State& state, int n) {
  SetFontServer(Server());
  CQVString text(Words(n).c_str());
  const int32_t width =
      (int32_t)ExtentWidth(Server()->GetTextExtent(kSize, 0, text, 0, 0, 1, nullptr));
  if (width <= 0) {
    state.SkipWithError("no face");
    return;
  }
  BenchText surf(text, width);
  CRectStack clip(CQVRect(0, 0, width, 40));
  int k = 0;
  for (auto _ : state) {
    // Alternate between two points so every press moves the caret.
    SurfPoint p{width / 2 + (k++ & 1) * 7, 10};
    benchmark::DoNotOptimize(surf.OnPointerDown(0, p, 0, clip));
  }
  if (surf.GetCaretIndex() <= 0) state.SkipWithError("the caret did not move");
  SetFontServer(nullptr);
}

void MapPoint(benchmark::State& state, int n) {
  SetFontServer(Server());
  CQVString text(Words(n).c_str());
  const int32_t width =
      (int32_t)ExtentWidth(Server()->GetTextExtent(kSize, 0, text, 2, 0, 1, nullptr));
  if (width <= 0) {
    state.SkipWithError("no face");
    return;
  }
  CQVRect rect(0, 0, width, 40);
  CSurfEditText edit(nullptr, 1, rect, rect, text, kSize);
  int32_t index = 0;
  int k = 0;
  for (auto _ : state) {
    index = edit.CharIndexAtPoint(0, SurfPoint{width / 2 + (k++ & 1) * 7, 10});
    benchmark::DoNotOptimize(index);
  }
  if (index <= 0 || index >= n) state.SkipWithError("the point mapped to an end");
  SetFontServer(nullptr);
}

void Anchor(benchmark::State& state, int n) {
  CQVString text(Words(n).c_str());
  for (auto _ : state)
    benchmark::DoNotOptimize(Server()->GetTextExtent(kSize, 0, text, 0, 0, 1, nullptr));
}

// --- Pastes ------------------------------------------------------------------------------

constexpr int kPasteSize = 16, kFieldWidth = 400;

std::vector<uint32_t> Clipboard(size_t n) {
  std::vector<uint32_t> s;
  for (int line = 0; s.size() < n; line++) {
    for (int i = 0; i < 99; i++) s.push_back('a' + (line * 7 + i * 3) % 26);
    s.push_back('\n');
  }
  s.resize(n);
  return s;
}

CmacFontServer* Platform() {
  static CmacFontServer* server = new CmacFontServer;
  return server;
}

// The run as the main window hands it over: the field takes a part, the
// rest follows.
void HandOver(CSurfEditText& edit, const std::vector<uint32_t>& run) {
  for (size_t i = 0; i < run.size();)
    i += std::max<size_t>(1, edit.TakeChars(&run[i], run.size() - i, 0));
}

// A launcher field (quiet, focused by a press at its start).
struct Field {
  explicit Field(bool multi)
      : rect(0, 0, kFieldWidth, multi ? 200 : 40),
        edit(nullptr, 1, rect, rect, CQVString(""), kPasteSize) {
    if (multi) edit.SetStyle(CSurfEditText::STYLE_MULTILINE);
    CRectStack clip(rect);
    edit.OnPointerDown(0, SurfPoint{1, 10}, 0, clip);
  }
  void Paste(const std::vector<uint32_t>& run) { HandOver(edit, run); }
  void Press(int x) {
    CRectStack clip(rect);
    edit.OnPointerDown(0, SurfPoint{x, 10}, 0, clip);
    edit.OnPointerUp(0, SurfPoint{x, 10}, 0);
  }
  CQVRect rect;
  CSurfEditText edit;
};

void PasteInto(benchmark::State& state, bool multi) {
  SetFontServer(Platform());
  const std::vector<uint32_t> run = Clipboard((size_t)state.range(0));
  size_t kept = 0;
  for (auto _ : state) {
    Field f(multi);
    f.Paste(run);
    kept = (size_t)f.edit.GetEditText().GetLength();
  }
  if (kept != std::min<size_t>(run.size(), CQVString::kMaxChars))
    state.SkipWithError("the field holds something else");
  SetFontServer(nullptr);
}

// A field holding the 100,000-character paste, made once per layout.
Field& Pasted(bool multi) {
  static Field* fields[2] = {};
  Field*& f = fields[multi];
  if (!f) {
    SetFontServer(Platform());
    f = new Field(multi);
    f->Paste(Clipboard(100000));
    // Room for the key of the key pair.
    f->edit.OnChar(8, 0);
  }
  return *f;
}

void AfterPaste(benchmark::State& state, bool multi, int step) {
  Field& f = Pasted(multi);
  SetFontServer(Platform());
  benchfont::CCountingGL gl;
  SetGLServices(&gl);
  for (auto _ : state) {
    switch (step) {
      case 0:  // a key at the end, typed and taken back
        f.edit.OnChar('x', 0);
        f.edit.OnChar(8, 0);
        break;
      case 1:  // the arrows, there and back
        f.edit.OnKeyDown(multi ? 38 : 37, 0);
        f.edit.OnKeyDown(multi ? 40 : 39, 0);
        break;
      case 2:  // presses near both ends of the field (the second, within 200 ms of
               // the first, selects all as a double click does)
        f.Press(2);
        f.Press(kFieldWidth - 2);
        break;
      case 3: {  // the texture of what the field shows, twice
        for (int k = 0; k < 2; ++k) {
          CTextParams params;
          params.size = kPasteSize;
          params.width = kFieldWidth;
          params.height = 40;
          params.wrapMode = 3;
          benchmark::DoNotOptimize(Platform()->RenderTextTexture(f.edit.GetDisplayText(), &params));
        }
        break;
      }
    }
  }
  SetGLServices(nullptr);
  if (f.edit.GetEditText().GetLength() != CQVString::kMaxChars - 1)
    state.SkipWithError("the field lost its text");
  SetFontServer(nullptr);
}

void PasteAnchor(benchmark::State& state) {
  const std::vector<uint32_t> text = Clipboard(100000);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Platform()->GetTextExtent(kPasteSize, 0, text.data(), (int)text.size(), 2, 0, 1, nullptr));
}

// --- Reports of a paste ------------------------------------------------------------------

class CCountingHost : public surftest::CNullHost {
 public:
  void SendReport(CQVMSG* msg) override { bytes += 8 + msg->GetLength(); }
  uint64_t bytes = 0;
};

struct Reported {
  uint64_t bytes = 0;  // of all reports after the press that focused the field
  size_t kept = 0;     // characters the field keeps (8-bit: bytes)
};

// A paste of n characters into a field of a scene that reports as the
// controller's fields do, focused by a press at its start.
Reported ReportedPaste(size_t n) {
  SetFontServer(Platform());
  CCountingHost host;
  Reported out;
  {
    CSurfScene scene(&host, nullptr);
    SetSurfScene(&scene);
    const CQVRect screen(0, 0, 1024, 640), rect(0, 0, kFieldWidth, 40);
    CSurfRect* root = new CSurfRect(nullptr, 0, screen, screen, 0, 0);
    scene.SetRoot(root);
    CSurfEditText* edit = new CSurfEditText(root, 5, rect, rect, CQVString(""), kPasteSize);
    edit->SetQuiet(0);
    root->AddChild(edit);
    {
      CSurfHold hold(scene.GetRenderLock());
      CRectStack clip(rect);
      edit->OnPointerDown(0, SurfPoint{1, 10}, 0, clip);
      host.bytes = 0;
      HandOver(*edit, Clipboard(n));
      out.kept = (size_t)edit->GetEditText().GetLength();
    }
    out.bytes = host.bytes;
    SetSurfScene(nullptr);
  }
  SetFontServer(nullptr);
  return out;
}

void PrintReportedPastes() {
  const Reported small = ReportedPaste(10000), large = ReportedPaste(100000);
  for (const auto& [n, r] : {std::pair{10000, small}, std::pair{100000, large}}) {
    if (r.kept)
      printf("ratio PasteReports_%d %.2f (bytes sent / bytes of the text kept, at most 2)\n", n,
             (double)r.bytes / (double)r.kept);
  }
  if (small.bytes)
    printf("ratio PasteReports_growth %.2f (bytes of 100000 / bytes of 10000, at most 12)\n",
           (double)large.bytes / (double)small.bytes);
}

class GrowthReporter : public CRatioReporter {
 public:
  GrowthReporter() : CRatioReporter("caret press / GetTextExtent of the whole text", true) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    CRatioReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Each measure allocates and frees a glyph-index buffer of a few tens of
  // KiB; glibc would give the freed top of the heap back to the system and
  // fault it in again every time, so the growth ratio would measure the
  // kernel's page faults rather than the measuring.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  for (int n : {10000, 19999}) {
    std::string name = "CaretPress_" + std::to_string(n);
    benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State& s) {
      Press(s, n);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "_Anchor").c_str(), [n](benchmark::State& s) {
      Anchor(s, n);
    })->Unit(benchmark::kMicrosecond);
    std::string edit = "EditMapPoint_" + std::to_string(n);
    benchmark::RegisterBenchmark(edit.c_str(), [n](benchmark::State& s) {
      MapPoint(s, n);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((edit + "_Anchor").c_str(), [n](benchmark::State& s) {
      Anchor(s, n);
    })->Unit(benchmark::kMicrosecond);
  }
  for (int multi = 0; multi < 2; ++multi) {
    const std::string layout = multi ? "Multi" : "Single";
    benchmark::RegisterBenchmark(("Paste" + layout).c_str(),
                                 [multi](benchmark::State& s) { PasteInto(s, multi); })
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    const char* steps[] = {"KeyPair", "ArrowPair", "PressPair", "RenderPair"};
    for (int step = 0; step < (multi ? 3 : 4); ++step)
      benchmark::RegisterBenchmark((steps[step] + layout).c_str(), [multi,
                                                                    step](benchmark::State& s) {
        AfterPaste(s, multi, step);
      })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Extent_100000", PasteAnchor)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  const double t1 = reporter.times["CaretPress_10000"], t2 = reporter.times["CaretPress_19999"];
  if (t1 > 0) printf("ratio CaretPress_growth %.2f (time 19999 / time 10000)\n", t2 / t1);
  const double e1 = reporter.times["EditMapPoint_10000"], e2 = reporter.times["EditMapPoint_19999"];
  if (e1 > 0) printf("ratio EditMapPoint_growth %.2f (time 19999 / time 10000)\n", e2 / e1);
  const double extent = reporter.times["Extent_100000"];
  for (const char* layout : {"Single", "Multi"}) {
    const std::string paste = std::string("Paste") + layout;
    const double p1 = reporter.times[paste + "/10000"], p2 = reporter.times[paste + "/100000"];
    if (p1 > 0)
      printf("ratio %s_growth %.2f (paste of 100000 / paste of 10000, at most 12)\n", paste.c_str(),
             p2 / p1);
    if (extent <= 0) continue;
    if (p2 > 0)
      printf("ratio %s_100000 %.2f (paste / one extent of the 100000 characters, at most 5)\n",
             paste.c_str(), p2 / extent);
    for (const char* step : {"KeyPair", "ArrowPair", "PressPair", "RenderPair"}) {
      const double t = reporter.times[std::string(step) + layout];
      if (t > 0)
        printf("ratio %s%s %.2f (one of the pair / one extent, at most 1)\n", step, layout,
               t / 2 / extent);
    }
  }
  PrintReportedPastes();
  benchmark::Shutdown();
  return 0;
}
