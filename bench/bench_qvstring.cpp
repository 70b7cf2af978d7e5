// CQVString formatting and appending against plain snprintf / std::string
// doing the same work. Each pair runs in the same process; the ratios
// (CQVString CPU time / anchor CPU time) are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_ratio.h"
#include "util/qvstring.h"

namespace {

void BM_FormatShort(benchmark::State& state) {
  CQVString s;
  for (auto _ : state) {
    s.Format("id %d sz %d name %s", 1234, 5678, "controller");
    benchmark::DoNotOptimize(s.GetBuffer(0));
  }
}

void BM_FormatShort_Anchor(benchmark::State& state) {
  std::string s;
  for (auto _ : state) {
    char area[255];
    const int n = snprintf(area, sizeof area, "id %d sz %d name %s", 1234, 5678, "controller");
    s.assign(area, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
}

const std::string kLong(1000, 'x');

void BM_FormatLong(benchmark::State& state) {
  CQVString s;
  for (auto _ : state) {
    s.Format("%s/%d", kLong.c_str(), 7);
    benchmark::DoNotOptimize(s.GetBuffer(0));
  }
}

void BM_FormatLong_Anchor(benchmark::State& state) {
  std::string s;
  for (auto _ : state) {
    char area[255];
    int n = snprintf(area, sizeof area, "%s/%d", kLong.c_str(), 7);
    s.resize(static_cast<size_t>(n));
    snprintf(s.data(), static_cast<size_t>(n) + 1, "%s/%d", kLong.c_str(), 7);
    benchmark::DoNotOptimize(s.data());
  }
}

void BM_FormatWide(benchmark::State& state) {
  CQVString s;
  for (auto _ : state) {
    s.Format(L"%s = %d", L"temperature", 21);
    benchmark::DoNotOptimize(s.GetBuffer(0));
  }
}

void BM_FormatWide_Anchor(benchmark::State& state) {
  std::wstring s;
  for (auto _ : state) {
    wchar_t area[255];
    const int n = swprintf(area, 255, L"%ls = %d", L"temperature", 21);
    s.assign(area, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
}

// 200 appends of a short text, as when a message or a path is built up.
void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    CQVString s(CQVString::TYPE_CHAR);
    for (int i = 0; i < 200; i++) s += "word ";
    benchmark::DoNotOptimize(s.GetBuffer(0));
  }
}

void BM_Append_Anchor(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 200; i++) s += "word ";
    benchmark::DoNotOptimize(s.data());
  }
}

BENCHMARK(BM_FormatShort);
BENCHMARK(BM_FormatShort_Anchor);
BENCHMARK(BM_FormatLong);
BENCHMARK(BM_FormatLong_Anchor);
BENCHMARK(BM_FormatWide);
BENCHMARK(BM_FormatWide_Anchor);
BENCHMARK(BM_Append);
BENCHMARK(BM_Append_Anchor);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, "CQVString / anchor", true);
}
