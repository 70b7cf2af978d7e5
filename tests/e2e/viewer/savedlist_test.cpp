// The viewer started over a damaged mysystems.dat in its data folder: it
// starts and draws its launcher, says once on standard error that it kept
// the file aside and under which name, the kept copy holds the bytes and
// mode it had, and what could be read is the new list. Each row is one
// viewer start with a data folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/filebytes.h"
#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;
using e2e::NowMs;
using testref::Le32;

const char kTitle[] = "Vesk/OVRA";

std::string Rec8(const std::string& text) {
  return Le32((uint32_t)text.size()) + text;
}

struct Row {
  const char* name;
  std::string bytes;  // mysystems.dat's; inside the folder with folder
  bool folder;
  const char* why;  // the reason on standard error; "" when nothing is kept
  int loaded;       // systems in the new mysystems.dat; -1 when none is written
};

std::vector<Row> Rows() {
  std::string sixtyFive;
  for (int i = 0; i < 65; i++) sixtyFive += Rec8("Sys " + std::to_string(i)) + Rec8("") + Le32(0);
  const std::string three = Le32(3) + Le32(0) + Le32(3) + Rec8("A") + Rec8("") + Le32(0) +
                            Rec8("B") + Rec8("") + Le32(0) + Rec8("C") + Rec8("") + Le32(0);
  return {
      {"over the limit", Le32(3) + Le32(0) + Le32(65) + sixtyFive, false,
       "lists 65 systems, more than 64; the first 64 are loaded", 64},
      {"cut inside an entry", three.substr(0, three.size() - 6), false,
       "unreadable from system 3 on; the 2 before it are loaded", 2},
      {"garbage", "PNG\r\n\x1a\n not a list at all", false,
       "unreadable from system 1 on; the 0 before it are loaded", -1},
      {"empty", "", false, "", -1},
      {"a folder in its place", "notes", true, "a folder stands in its place", -1},
  };
}

class ViewerSavedListTest : public e2e::CProgramTest {};

TEST_F(ViewerSavedListTest, ADamagedListIsKeptAsideAndTheViewerStarts) {
  const std::vector<Row> rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string data = m_tmp.File("data-" + std::to_string(i));
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((data + "/ovra").c_str(), 0700), 0);
    const std::string path = data + "/ovra/mysystems.dat";
    if (row.folder) {
      ASSERT_EQ(mkdir(path.c_str(), 0750), 0);
      testref::WriteFileBytes(path + "/x", row.bytes);
    } else {
      testref::WriteFileBytes(path, row.bytes);
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    }
    const std::string errFile = m_tmp.File("stderr-" + std::to_string(i));
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>'" + errFile + "'", "sh",
                                     "/usr/bin/env"};
    for (const std::string& e : BaseEnv()) argv.push_back(e);
    argv.push_back("XDG_DATA_HOME=" + data);
    argv.push_back("OVRA_WINDOW_SIZE=480x320");
    argv.push_back(OVRA_VIEWER);
    ASSERT_TRUE(m_app.Start(argv));
    // It starts and draws its launcher (something other than black).
    ASSERT_NE(m_app.WaitFor("App Finished Launching", kWaitMs), "");
    m_window = m_x.WaitWindow(kTitle, kWaitMs);
    ASSERT_NE(m_window, "");
    std::vector<std::pair<int, int>> grid;
    for (int y = 20; y < 320; y += 60)
      for (int x = 20; x < 480; x += 60) grid.push_back({x, y});
    bool drawn = false;
    for (long end = NowMs() + kWaitMs; !drawn && NowMs() < end; usleep(50000)) {
      for (const std::string& p : Pixels(grid))
        drawn = drawn || (p != "0,0,0" && p.find("ERROR") == std::string::npos);
    }
    EXPECT_TRUE(drawn);
    Shot(std::to_string(i) + "-launcher");
    ASSERT_NO_FATAL_FAILURE(CloseBox(m_window));
    EXPECT_EQ(m_app.Stop(kWaitMs), 0);
    m_window.clear();

    std::vector<std::string> told;
    const std::string err = testref::ReadFileBytes(errFile);
    size_t from = 0;
    for (size_t e; (e = err.find('\n', from)) != std::string::npos; from = e + 1) {
      std::string line = err.substr(from, e - from);
      if (line.find("mysystems.dat") != std::string::npos) told.push_back(line);
    }
    const std::vector<std::string> kept =
        testref::FilesStartingWith(data + "/ovra", "mysystems.dat.unreadable-");
    if (!*row.why) {
      EXPECT_TRUE(told.empty()) << err;
      EXPECT_TRUE(kept.empty());
    } else {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(told,
                std::vector<std::string>{"ovra: " + path + ": " + row.why + "; kept as " + kept[0]})
          << err;
      EXPECT_EQ(testref::ReadFileBytes(row.folder ? kept[0] + "/x" : kept[0]), row.bytes)
          << "byte for byte";
      EXPECT_EQ(testref::FileMode(kept[0]), row.folder ? 0750u : 0640u);
    }
    // What could be read is the new list, saved beside the kept copy.
    if (row.loaded < 0) {
      if (*row.why) EXPECT_FALSE(testref::PathExists(path));
      continue;
    }
    const std::string list = testref::ReadFileBytes(path);
    ASSERT_GE(list.size(), 12u);
    EXPECT_EQ(list.substr(0, 4), Le32(3));
    EXPECT_EQ(list.substr(8, 4), Le32((uint32_t)row.loaded));
  }
}

}  // namespace
