// LocateSystems loaded from libovra_finder.so with dlopen, as an outside
// program uses it, against scripted controllers that answer on loopback
// (127.255.255.255 through the discovery_address and finder_port settings).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "finder/ovra_finder.h"
#include "responder.h"

namespace {

typedef decltype(&LocateSystems) LocateFn;

const unsigned char kUntouched = 0xAB;
const size_t kRecord = OVRA_FINDER_RECORD_SIZE;

// A text field's bytes as the caller must find them: the text, then zeros.
std::string Padded(const std::string& text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  return field;
}

// "-" for an empty field, as the responder takes it.
std::string HexField(const std::string& bytes) {
  return bytes.empty() ? "-" : testref::ToHex(bytes.data(), bytes.size());
}

struct Controller {
  int cls;
  int model;
  int port;
  std::string name;  // raw field bytes as sent (at most 28)
  std::string mac;   // at most 12
  std::string text;  // at most 128
};

struct Call {
  unsigned result;
  long elapsedMs;
  std::string out;          // what the library printed
  std::vector<char> array;  // the caller's records
  int requests;             // discovery requests the responder saw
};

class LocateSystemsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_responder = new CDiscoveryResponder();
    ASSERT_NE(s_responder->Port(), 0);
    // The library reads its settings once per process, at its first call.
    setenv("OVRA_DISCOVERY_ADDRESS", "127.255.255.255", 1);
    setenv("OVRA_FINDER_PORT", std::to_string(s_responder->Port()).c_str(), 1);
    s_library = dlopen(OVRA_FINDER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(s_library, nullptr) << dlerror();
    s_locate = reinterpret_cast<LocateFn>(dlsym(s_library, "LocateSystems"));
    ASSERT_NE(s_locate, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (s_library) dlclose(s_library);
    delete s_responder;
    s_library = nullptr;
    s_responder = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(s_locate, nullptr);
    s_responder->Command("clear");
    s_responder->Sync();
  }

  static void Add(const Controller& c) {
    s_responder->Command("add " + std::to_string(c.cls) + " " + std::to_string(c.model) + " " +
                         std::to_string(c.port) + " " + HexField(c.name) + " " + HexField(c.mac) +
                         " " + HexField(c.text));
  }

  // One call with room for `room` records, all bytes set to kUntouched; with
  // `nullArray` the library gets a null pointer instead.
  static Call Locate(size_t room, unsigned max, unsigned timeoutMs, bool nullArray = false) {
    Call call;
    call.array.assign(room * kRecord, static_cast<char>(kUntouched));
    char* array = nullArray ? nullptr : call.array.data();
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    call.result = s_locate(array, max, timeoutMs);
    call.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    fflush(stdout);
    call.out = testing::internal::GetCapturedStdout();
    call.requests = 0;
    for (const std::string& line : s_responder->Sync())
      call.requests += line.rfind("REQ 18503 8 ", 0) == 0;
    return call;
  }

  static std::string Entry(const Call& call, size_t i) {
    return std::string(call.array.data() + i * kRecord, kRecord);
  }
  static bool Untouched(const Call& call, size_t from) {
    for (size_t i = from * kRecord; i < call.array.size(); i++)
      if (static_cast<unsigned char>(call.array[i]) != kUntouched) return false;
    return true;
  }
  // Lasted the time asked for, plus the last 100 ms wait and some slack for
  // a loaded machine. The library counts whole milliseconds of its own
  // clock, so up to 1 ms less may pass on ours.
  static void ExpectDuration(const Call& call, unsigned timeoutMs) {
    EXPECT_GE(call.elapsedMs, static_cast<long>(timeoutMs) - 1);
    EXPECT_LT(call.elapsedMs, static_cast<long>(timeoutMs) + 100 + 700);
  }

  static CDiscoveryResponder* s_responder;
  static void* s_library;
  static LocateFn s_locate;
};

CDiscoveryResponder* LocateSystemsTest::s_responder = nullptr;
void* LocateSystemsTest::s_library = nullptr;
LocateFn LocateSystemsTest::s_locate = nullptr;

// The record bytes written out: type 18504, 127.0.0.1, port, class, model,
// then the three text fields.
std::string Record(const Controller& c, const std::string& name, const std::string& mac,
                   const std::string& text) {
  std::string r("\x48\x48\x00\x00\x7f\x00\x00\x01", 8);
  r += static_cast<char>(c.port & 0xFF);
  r += static_cast<char>(c.port >> 8);
  r += static_cast<char>(c.cls);
  r += static_cast<char>(c.model);
  return r + Padded(name, 28) + Padded(mac, 12) + Padded(text, 128);
}

// A controller answers every broadcast (at 0, about 400 and about 800 ms; at
// least twice on a loaded machine) and is stored once. Bytes after a text's
// end never reach the caller, and they do not make the controller's next
// answer look like a new name.
TEST_F(LocateSystemsTest, ControllerAnsweringEveryIntervalIsStoredOnce) {
  struct Case {
    Controller sent;
    const char* name;  // the texts the caller must find
    const char* mac;
    const char* text;
  } cases[] = {
      {{1, 3, 2198, "Home", "00A0B1C2D3E4", "free text"}, "Home", "00A0B1C2D3E4", "free text"},
      {{6, 0x83, 2199, std::string("Cabin\0old", 9),
        std::string("0011\0"
                    "22",
                    7),
        std::string("abc\0xyz", 7)},
       "Cabin",
       "0011",
       "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_responder->Command("clear");
    Add(c.sent);
    Call call = Locate(2, 2, 1000);
    EXPECT_GE(call.requests, 2);
    ASSERT_EQ(call.result, 1u);
    EXPECT_EQ(testref::ToHex(Entry(call, 0).data(), kRecord),
              testref::ToHex(Record(c.sent, c.name, c.mac, c.text).data(), kRecord));
    EXPECT_TRUE(Untouched(call, 1));
    EXPECT_EQ(call.out, std::string("Found ") + c.name + "\r\npArray[0].m_cGatewayName " + c.name +
                            "\r\npArray[0].m_cGatewayMAC " + c.mac + "\r\n");
    ExpectDuration(call, 1000);
  }
}

TEST_F(LocateSystemsTest, SameNameKeepsTheFirstToAnswer) {
  Add({1, 3, 2198, "Home", "00A0B1C2D3E4", ""});
  Add({6, 5, 2300, "Home", "FFEEDDCCBBAA", ""});
  Add({7, 1, 2400, "Shed", "", ""});
  Call call = Locate(4, 4, 400);
  ASSERT_EQ(call.result, 2u);
  EXPECT_EQ(Entry(call, 0).substr(8, 4), std::string("\x96\x08\x01\x03", 4));
  EXPECT_EQ(Entry(call, 0).substr(40, 12), "00A0B1C2D3E4");
  EXPECT_EQ(Entry(call, 1).substr(12, 28), Padded("Shed", 28));
  EXPECT_TRUE(Untouched(call, 2));
  EXPECT_EQ(call.out,
            "Found Home\r\n"
            "pArray[0].m_cGatewayName Home\r\n"
            "pArray[0].m_cGatewayMAC 00A0B1C2D3E4\r\n"
            "Found Shed\r\n"
            "pArray[1].m_cGatewayName Shed\r\n"
            "pArray[1].m_cGatewayMAC \r\n");
}

// A name that fills its 28 bytes has no terminator; the MAC field follows
// directly and is not part of the printed name.
TEST_F(LocateSystemsTest, FullLengthNameIsStoredWithoutTerminator) {
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
  ASSERT_EQ(name.size(), 28u);
  Add({1, 3, 2198, name, "00A0B1C2D3E4", ""});
  Call call = Locate(1, 1, 300);
  ASSERT_EQ(call.result, 1u);
  EXPECT_EQ(Entry(call, 0).substr(12, 40), name + "00A0B1C2D3E4");
  EXPECT_EQ(call.out, "Found " + name + "\r\npArray[0].m_cGatewayName " + name +
                          "\r\npArray[0].m_cGatewayMAC 00A0B1C2D3E4\r\n");
}

// With max records held, later controllers are neither stored nor printed,
// and the call still listens for the whole time.
TEST_F(LocateSystemsTest, StopsStoringAtMax) {
  for (const char* name : {"One", "Two", "Three"}) Add({1, 3, 2198, name, "", ""});
  Call call = Locate(3, 2, 700);
  ASSERT_EQ(call.result, 2u);
  EXPECT_EQ(Entry(call, 0).substr(12, 28), Padded("One", 28));
  EXPECT_EQ(Entry(call, 1).substr(12, 28), Padded("Two", 28));
  EXPECT_TRUE(Untouched(call, 2));
  EXPECT_EQ(call.out.find("Three"), std::string::npos) << call.out;
  EXPECT_GE(call.requests, 2);
  ExpectDuration(call, 700);
}

TEST_F(LocateSystemsTest, ZeroTimeoutReturnsAtOnceWithoutBroadcasting) {
  Add({1, 3, 2198, "Home", "", ""});
  Call call = Locate(1, 1, 0);
  EXPECT_EQ(call.result, 0u);
  EXPECT_LT(call.elapsedMs, 100);
  EXPECT_EQ(call.requests, 0);
  EXPECT_EQ(call.out, "");
  EXPECT_TRUE(Untouched(call, 0));
}

// Nothing to store (max 0, or no array at all): the call still broadcasts and
// listens for the whole time, then returns 0 having printed nothing.
TEST_F(LocateSystemsTest, NoRoomReturnsZeroAfterTheTime) {
  Add({1, 3, 2198, "Home", "", ""});
  for (bool withArray : {true, false}) {
    SCOPED_TRACE(withArray ? "max 0" : "null array");
    Call call = withArray ? Locate(1, 0, 300) : Locate(0, 4, 300, true);
    EXPECT_EQ(call.result, 0u);
    EXPECT_GE(call.requests, 1);
    EXPECT_EQ(call.out, "");
    EXPECT_TRUE(Untouched(call, 0));
    ExpectDuration(call, 300);
  }
}

TEST_F(LocateSystemsTest, NoControllersGivesZeroAfterTheTime) {
  Call call = Locate(1, 1, 300);
  EXPECT_EQ(call.result, 0u);
  EXPECT_GE(call.requests, 1);
  EXPECT_EQ(call.out, "");
  ExpectDuration(call, 300);
}

}  // namespace
