// Caret placement in a long text surface on the TrueType server (DejaVu
// Sans, 16 px): one press in the middle of a 10,000-character text, which
// measures every prefix to find the nearest boundary, against one
// GetTextExtent of the whole text (the anchor), and the same at 19,999
// characters (the most an 8-bit string holds) against 10,000: the press
// must grow linearly with the text. Ratios of CPU time. The same for mapping
// a point to a character in a single-line edit text of that length.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_ratio.h"
#include "graphics/ft_fontserver.h"
#include "surf/surf_edittext.h"
#include "surf/surf_text.h"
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
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  const double t1 = reporter.times["CaretPress_10000"], t2 = reporter.times["CaretPress_19999"];
  if (t1 > 0) printf("ratio CaretPress_growth %.2f (time 19999 / time 10000)\n", t2 / t1);
  const double e1 = reporter.times["EditMapPoint_10000"], e2 = reporter.times["EditMapPoint_19999"];
  if (e1 > 0) printf("ratio EditMapPoint_growth %.2f (time 19999 / time 10000)\n", e2 / e1);
  benchmark::Shutdown();
  return 0;
}
