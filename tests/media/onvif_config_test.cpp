// Camera configuration records in their file forms at each version, and the
// echo canceller's far-end history.
#include "media/onvif_config.h"

#include <gtest/gtest.h>

#include "comm/qvmsg.h"
#include "common/pyref.h"
#include "loopback.h"
#include "util/qvmemfile.h"

using testref::FromHex;
using testref::ToHex;

namespace {

std::string Str(const std::string& s) {
  char len[9];
  snprintf(len, sizeof(len), "%02x000000", (unsigned)s.size());
  return len + ToHex(s.data(), s.size());
}

// A message string record: padded to 4 bytes.
std::string MsgStr(const std::string& s) {
  return Str(s) + std::string((4 - s.size() % 4) % 4 * 2, '0');
}

std::string U32(uint32_t v) {
  return ToHex(&v, 4);
}

// One user record in the file form of a version.
std::string UserRecord(uint32_t version, const std::string& second) {
  std::string r = Str("admin") + Str(second) + Str("<DEFAULT>") + U32(3) + Str("main");
  if (version >= 813) r += Str("sub");
  for (uint32_t v = 1; v <= 8; v++) r += U32(v * 10);
  return r;
}

}  // namespace

TEST(ONVIFConfig, FileFormsAtEachVersion) {
  for (uint32_t version : {531u, 532u, 812u, 813u}) {
    std::string hex;
    if (version >= 532) hex += Str("front door");
    hex += U32(2) + UserRecord(version, "one") + UserRecord(version, "two");
    std::vector<unsigned char> bytes = FromHex(hex);
    CMemoryFile file;
    ASSERT_TRUE(file.Write(bytes.data(), (uint32_t)bytes.size()));
    file.Seek(0, 0);
    CONVIFUserConfig config;
    ASSERT_TRUE(config.ReadFile(&file, version)) << version;
    EXPECT_EQ(Narrow(config.m_name), version >= 532 ? "front door" : "") << version;
    ASSERT_EQ(config.GetCount(), 2) << version;
    CONVIFUserSettings* two = config.Find(CQVString("two"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(config.IndexOf(CQVString("two")), 1);
    EXPECT_EQ(config.IndexOf(CQVString("absent")), 0);
    EXPECT_TRUE(two->IsDefault());
    EXPECT_EQ(two->m_value, 3u);
    EXPECT_EQ(Narrow(two->m_stream.m_first), "main");
    EXPECT_EQ(Narrow(two->m_stream.m_second), version >= 813 ? "sub" : "") << version;
    EXPECT_EQ(two->m_stream.m_values[7], 80u);

    // The same bytes cut anywhere inside the second record fail the read.
    CMemoryFile cut;
    cut.Write(bytes.data(), (uint32_t)bytes.size() - 3);
    cut.Seek(0, 0);
    CONVIFUserConfig partial;
    EXPECT_FALSE(partial.ReadFile(&cut, version));
    EXPECT_EQ(partial.GetCount(), 1);
  }
}

TEST(ONVIFConfig, WriteReadsBackAtTheCurrentVersion) {
  CONVIFUserConfig config;
  config.m_name = "gate";
  CONVIFUserSettings* a = config.AddNew();
  a->m_strings[1] = "viewer";
  a->m_stream.m_second = "low";
  CMemoryFile file;
  ASSERT_TRUE(config.WriteFile(&file));
  file.Seek(0, 0);
  CONVIFUserConfig back;
  ASSERT_TRUE(back.ReadFile(&file, CONVIFUserConfig::kFileVersion));
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(Narrow(back.GetAt(0)->m_stream.m_second), "low");
  // Defaults: value 1, stream values seven 0 and a 4.
  EXPECT_EQ(back.GetAt(0)->m_value, 1u);
  EXPECT_EQ(back.GetAt(0)->m_stream.m_values[6], 0u);
  EXPECT_EQ(back.GetAt(0)->m_stream.m_values[7], 4u);
  EXPECT_FALSE(back.GetAt(0)->IsDefault());
}

TEST(ONVIFConfig, MessageFormAndListOperations) {
  std::string hex = MsgStr("cam") + U32(1) + MsgStr("admin") + MsgStr("one") + MsgStr("x") +
                    U32(9) + MsgStr("main") + U32(1) + U32(2) + U32(3) + U32(4) + U32(5) + U32(6) +
                    U32(7) + U32(8);
  std::vector<unsigned char> frame(8, 0), payload = FromHex(hex);
  uint32_t n = (uint32_t)payload.size();
  memcpy(frame.data() + 4, &n, 4);
  frame.insert(frame.end(), payload.begin(), payload.end());
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  CONVIFUserConfig config;
  config.AddNew();
  ASSERT_TRUE(config.ReadMessage(&msg));
  ASSERT_EQ(config.GetCount(), 1);
  EXPECT_EQ(config.GetAt(0)->m_value, 9u);
  EXPECT_EQ(config.GetAt(0)->m_stream.m_values[7], 8u);
  CQVMSG out(0, 0, 64, 1);
  ASSERT_TRUE(config.WriteMessage(&out));
  out.Rewind();
  CONVIFUserConfig back;
  ASSERT_TRUE(back.ReadMessage(&out));
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(Narrow(back.m_name), "cam");
  EXPECT_EQ(Narrow(back.GetAt(0)->m_strings[2]), "x");
  EXPECT_EQ(Narrow(back.GetAt(0)->m_stream.m_first), "main");
  EXPECT_EQ(back.GetAt(0)->m_stream.m_values[0], 1u);

  CONVIFUserSettings stranger;
  config.Remove(&stranger);
  EXPECT_EQ(config.GetCount(), 1);
  config.Remove(config.GetAt(0));
  EXPECT_EQ(config.GetCount(), 0);
  EXPECT_EQ(config.GetAt(0), nullptr);
}

TEST(ONVIFConfig, EncodersAndProfileNames) {
  CEncoderConfig enc;
  EXPECT_EQ(enc.IndexOf(CQVString("h264")), CEncoderConfig::kNotFound);
  enc.AddNew()->m_strings[1] = "jpeg";
  enc.AddNew()->m_strings[1] = "h264";
  EXPECT_EQ(enc.IndexOf(CQVString("h264")), 1);
  EXPECT_EQ(enc.Find(CQVString("h264")), enc.GetAt(1));
  EXPECT_EQ(enc.Find(CQVString("vp8")), nullptr);
  const char* names[] = {"Baseline", "Main", "Extended", "High", "-", "-"};
  for (int i = -1; i < 5; i++) EXPECT_STREQ(H264ProfileName(i), names[i < 0 ? 4 : i]);
}

TEST(EchoCan, FarEndHistoryKeepsTheNewestThatFit) {
  std::vector<int16_t> block(9000);
  for (size_t i = 0; i < block.size(); i++) block[i] = (int16_t)i;
  struct {
    std::vector<int> adds;
    int fill;
    int first;  // value of the oldest sample held (the block's index)
  } cases[] = {
      {{3000, 2000}, 5000, 0},
      // More than 4096 held: the oldest min(held, new) go first.
      {{3000, 2000, 1000}, 5000, 1000},
      // 4000 held and 5000 new: 1000 too many, the oldest of them go.
      {{4000, 5000}, 8000, 1000},
      // A block larger than the whole buffer keeps its last 8000.
      {{9000}, 8000, 1000},
      {{3000, 2000, 9000}, 8000, 1000},
  };
  for (auto& c : cases) {
    CEchoCan echo(1, 2);
    for (int n : c.adds) echo.AddFarEnd(block.data(), n);
    EXPECT_EQ(echo.GetFill(), c.fill);
    std::vector<int16_t> held = echo.GetSamples();
    ASSERT_EQ((int)held.size(), c.fill);
    EXPECT_EQ(held[0], c.first);
  }
}
