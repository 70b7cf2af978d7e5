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

  // A pair whose anchor is not the peer `what` names (e.g. our own code with
  // a feature off) says instead what its ratio measures.
  void SetWhat(const std::string& name, const std::string& what) { m_whatFor[name] = what; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        m_times[PairName(r.benchmark_name())] =
            m_cpuTime ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // The name without the settings the library appends ("/min_warmup_time:
  // 0.200", "/manual_time"), so that a pair's two names still match.
  static std::string PairName(std::string name) {
    for (const char* suffix : {"/min_warmup_time:", "/manual_time"}) {
      const size_t at = name.find(suffix);
      if (at == std::string::npos) continue;
      const size_t end = name.find('/', at + 1);
      name.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return name;
  }

  void PrintRatios() const {
    for (const auto& [name, t] : m_times) {
      const auto anchor = m_times.find(name + "_Anchor");
      if (anchor == m_times.end() || anchor->second <= 0) continue;
      const auto own = m_whatFor.find(name);
      printf("ratio %-16s %.2f (%s)\n", name.c_str(), t / anchor->second,
             own != m_whatFor.end() ? own->second.c_str() : m_what);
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
  std::map<std::string, std::string> m_whatFor;
};

// The whole main() of a bench: runs the registered benchmarks, then the ratios.
inline int RunBenchmarksWithRatios(int argc, char** argv, const char* what, bool cpuTime,
                                   const std::map<std::string, std::string>& whatFor = {}) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter(what, cpuTime);
  for (const auto& [name, w] : whatFor) reporter.SetWhat(name, w);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
