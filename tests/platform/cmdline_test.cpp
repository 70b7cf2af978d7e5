#include "platform/cmdline.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// argv as the kernel lays it out: one block of zero-terminated strings.
struct Argv {
  explicit Argv(const std::vector<std::string>& args) {
    for (const auto& a : args) block.insert(block.end(), a.c_str(), a.c_str() + a.size() + 1);
    size_t at = 0;
    for (const auto& a : args) {
      ptrs.push_back(&block[at]);
      at += a.size() + 1;
    }
  }
  int argc() const { return (int)ptrs.size(); }
  char** argv() { return ptrs.data(); }
  std::vector<char> block;
  std::vector<char*> ptrs;
};

TEST(CommandLine, SplitAtTheFirstEquals) {
  struct {
    const char* arg;
    const char* key;
    const char* value;
  } cases[] = {
      {"-systemid=abc", "-systemid", "abc"},
      {"-password=a=b", "-password", "a=b"},
      {"-systemid=", "-systemid", ""},
      {"=x", "", "x"},
      {"-password", "", ""},
      {"plain", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string key = "old", value = "old";
    SplitArgument(c.arg, &key, &value);
    EXPECT_EQ(key, c.key) << c.arg;
    EXPECT_EQ(value, c.value) << c.arg;
  }
}

TEST(CommandLine, KeysMatchWholeAndLaterOnesWin) {
  struct {
    std::vector<std::string> args;
    const char* systemId;
    const char* password;
    const char* userId;
    const char* access;
  } cases[] = {
      {{"prog", "-systemid=1.2.3.4", "-password=a=b", "-userid=u", "-access=z"}, "1.2.3.4", "a=b",
       "u", "z"},
      {{"prog", "-systemidx=s", "-SYSTEMID=s", "systemid=s"}, "", "", "", ""},
      {{"prog", "-systemid=a", "-systemid=b"}, "b", "", "", ""},
      {{"prog", "-systemid=s", "-password"}, "s", "", "", ""},
      // The program's own name is an argument like any other.
      {{"-userid=self", "-systemid=s"}, "s", "", "self", ""},
  };
  for (auto& c : cases) {
    Argv a(c.args);
    CommandLineLogin login;
    EXPECT_EQ(ParseLoginArguments(a.argc(), a.argv(), &login, nullptr), 0);
    EXPECT_EQ(login.systemId, c.systemId);
    EXPECT_EQ(login.password, c.password);
    EXPECT_EQ(login.userId, c.userId);
    EXPECT_EQ(login.access, c.access);
  }
}

// The arguments the programs ignore, as they may be shown: never a value
// (it may be a password under a mistyped key), and not the argument after
// a bare key either (perhaps the password that should have followed "=").
TEST(CommandLine, IgnoredArgumentsShowNoValues) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  } cases[] = {
      {{"prog", "-systemid=s", "-password=p", "-userid=u", "-access=a"}, {}},
      {{"prog", "--fullscreen", "-systemid=s"}, {"\"--fullscreen\""}},
      {{"prog", "--password=secret", "-SYSTEMID=s"}, {"\"--password=...\"", "\"-SYSTEMID=...\""}},
      {{"prog", "-password", "secret", "-systemid=s", "x"}, {"\"-password\"", "2", "\"x\""}},
      {{"prog", "-password", "-userid=u", "y"}, {"\"-password\"", "\"y\""}},
      {{"prog", "=x", ""}, {"\"=...\"", "\"\""}},
      // The program's own name is no argument to report.
      {{"--odd-name"}, {}},
  };
  for (auto& c : cases) {
    Argv a(c.args);
    EXPECT_EQ(IgnoredArguments(a.argc(), a.argv()), c.shown) << c.args.size();
  }
}

TEST(CommandLine, OverlongValuesOfKnownKeysRefusedWithoutShowingThem) {
  std::string max(255, 'p'), over(256, 'q');
  {
    Argv a({"prog", "-systemid=s", "-password=" + max});
    CommandLineLogin login;
    EXPECT_EQ(ParseLoginArguments(a.argc(), a.argv(), &login, nullptr), 0);
    EXPECT_EQ(login.password, max);
  }
  for (const char* key : {"-systemid=", "-password=", "-userid=", "-access="}) {
    Argv a({"prog", "-systemid=s", key + over});
    CommandLineLogin login;
    char* text = nullptr;
    size_t len = 0;
    FILE* report = open_memstream(&text, &len);
    EXPECT_EQ(ParseLoginArguments(a.argc(), a.argv(), &login, report), -1) << key;
    fclose(report);
    std::string said(text, len);
    free(text);
    EXPECT_NE(said.find("256 bytes"), std::string::npos) << said;
    EXPECT_EQ(said.find("qqqq"), std::string::npos) << "the value reached the report";
  }
  // An unknown key may be as long as it likes.
  Argv a({"prog", "-systemid=s", "-other=" + over});
  CommandLineLogin login;
  EXPECT_EQ(ParseLoginArguments(a.argc(), a.argv(), &login, nullptr), 0);
}

TEST(CommandLine, ScrubOverwritesOnlyThatKeysValueInPlace) {
  Argv a({"prog", "-password=secret=1", "-systemid=s", "-password=two", "-passwordx=keep"});
  std::vector<char> before = a.block;
  EXPECT_EQ(ScrubArgumentValues(a.argc(), a.argv(), "-password"), 2);
  EXPECT_EQ(a.block.size(), before.size());
  std::string all(a.block.begin(), a.block.end());
  EXPECT_EQ(all.find("secret"), std::string::npos);
  EXPECT_EQ(all.find("two"), std::string::npos);
  EXPECT_STREQ(a.argv()[1], "-password=");
  EXPECT_STREQ(a.argv()[2], "-systemid=s");
  EXPECT_STREQ(a.argv()[4], "-passwordx=keep");
  // The scrubbed bytes are zero: nothing else of the block moved.
  for (size_t i = 0; i < before.size(); i++)
    if (a.block[i] != before[i]) EXPECT_EQ(a.block[i], 0) << i;
}

}  // namespace

namespace {

// The block becomes one line ended by a NUL with its last byte not NUL: the
// kernel then shows /proc/<pid>/cmdline up to that NUL, so the length of
// what was taken out shows nowhere. Blocks that are not one piece, or with
// nothing to take out, are only scrubbed.
TEST(CommandLine, HideLeavesOneLineWithoutTheValueOrItsLength) {
  for (const std::string& secret : {std::string("Z"), std::string("Geheimnis42"), std::string(200, 'q')}) {
    Argv a({"/usr/bin/configurator", "-systemid=127.0.0.1", "-password=" + secret, "-userid=u"});
    const size_t size = a.block.size();
    EXPECT_EQ(HideArgumentValues(a.argc(), a.argv(), "-password"), 1);
    ASSERT_EQ(a.block.size(), size);
    const std::string line = "/usr/bin/configurator -systemid=127.0.0.1 -password= -userid=u";
    EXPECT_EQ(std::string(a.block.data()), line);
    EXPECT_NE(a.block.back(), 0);
    EXPECT_EQ(std::string(a.block.begin(), a.block.end()).find(secret), std::string::npos);
    EXPECT_STREQ(a.argv()[0], line.c_str());
    for (int i = 1; i < a.argc(); i++) EXPECT_STREQ(a.argv()[i], "") << i;
  }
  // An empty value: nothing to hide, the block keeps its form.
  Argv empty({"prog", "-password=", "-systemid=s"});
  std::vector<char> before = empty.block;
  EXPECT_EQ(HideArgumentValues(empty.argc(), empty.argv(), "-password"), 1);
  EXPECT_EQ(empty.block, before);
  // Arguments that are not one block (a program rewrote argv) are scrubbed
  // in place only.
  Argv split({"prog", "-password=abc"});
  std::vector<char> other(split.block.begin() + 5, split.block.end());
  char* ptrs[] = {split.ptrs[0], other.data()};
  EXPECT_EQ(HideArgumentValues(2, ptrs, "-password"), 1);
  EXPECT_EQ(std::string(other.begin(), other.end()), std::string("-password=\0\0\0\0", 14));
  EXPECT_EQ(std::string(split.block.begin(), split.block.end()), std::string("prog\0-password=abc\0", 19));
}

}  // namespace
