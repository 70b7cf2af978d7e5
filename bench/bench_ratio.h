// Console reporter shared by the benches: prints the usual table, then for
// every benchmark "X" that has a twin "X_Anchor" the ratio of their times per
// iteration (ours / anchor): CPU time, which a busy machine disturbs less, or
// wall time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  // `what` names the two sides in the ratio lines, e.g. "CQVString / anchor".
  CRatioReporter(const char* what, bool cpuTime) : m_what(what), m_cpuTime(cpuTime) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        m_times[r.benchmark_name()] = m_cpuTime ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    for (const auto& [name, t] : m_times) {
      const auto anchor = m_times.find(name + "_Anchor");
      if (anchor == m_times.end() || anchor->second <= 0) continue;
      printf("ratio %-16s %.2f (%s)\n", name.c_str(), t / anchor->second, m_what);
    }
    // Families run over sizes ("X/n"): how the time per unit of n grows from
    // one size to the next (1: the time is linear in n; the size factor: it
    // is quadratic).
    std::map<std::string, std::map<long, double>> families;
    for (const auto& [name, t] : m_times) {
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const long n = atol(name.c_str() + slash + 1);
      if (n > 0) families[name.substr(0, slash)][n] = t / (double)n;
    }
    for (const auto& [family, sizes] : families) {
      for (auto it = sizes.begin(); std::next(it) != sizes.end(); ++it) {
        const auto next = std::next(it);
        printf("ratio %s/%ld:%ld %.2f (time per unit of n, n x%ld)\n", family.c_str(), next->first,
               it->first, next->second / it->second, next->first / it->first);
      }
    }
  }

 private:
  const char* m_what;
  bool m_cpuTime;
  std::map<std::string, double> m_times;
};

// The whole main() of a bench: runs the registered benchmarks, then the ratios.
inline int RunBenchmarksWithRatios(int argc, char** argv, const char* what, bool cpuTime) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter(what, cpuTime);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
