#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>
#include <wchar.h>

#include <string>

#include "util/qvdiag.h"

namespace {

// Captures what is written to fd 1 while `fn` runs.
template <class F>
std::string CaptureStdout(F fn) {
  fflush(stdout);
  int saved = dup(1);
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  dup2(p[1], 1);
  close(p[1]);
  fn();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  close(p[0]);
  return out;
}

TEST(Diagnostics, AssertAndTraceHaveNoEffect) {
  int after = 0;
  std::string out = CaptureStdout([&] {
    QV_ASSERT(1 == 2);
    after = 1;
    Trace("trace %d\n", 5);
    TraceEx("trace %s\n", "x");
  });
  EXPECT_EQ(after, 1);
  EXPECT_EQ(out, "");
}

TEST(Diagnostics, PrintWKeepsStdoutNarrow) {
  std::string out = CaptureStdout([] {
    PrintW(L"wide %d %ls\n", 42, L"caf\u00e9 \u20ac");
    printf("narrow after\n");
  });
  EXPECT_EQ(out, "wide 42 caf\xc3\xa9 \xe2\x82\xac\nnarrow after\n");
  EXPECT_LE(fwide(stdout, 0), 0);
}

TEST(Diagnostics, PrintWLongText) {
  std::wstring big(3000, L'x');
  std::string out = CaptureStdout([&] { PrintW(L"%ls", big.c_str()); });
  EXPECT_EQ(out, std::string(3000, 'x'));
}

}  // namespace
