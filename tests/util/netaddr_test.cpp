// Address texts, number parsers and interface settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <wchar.h>

#include <sstream>
#include <string>

#include "common/pyref.h"
#include "platform/settings.h"
#include "util/qvsock.h"

namespace {

std::string Narrow(CQVString s) {
  EXPECT_EQ(s.Type(), CQVString::TYPE_CHAR);
  return std::string((char*)s);
}

TEST(NetText, FormatAddressIsWide) {
  CQVString text = QVFormatAddress(inet_addr("192.168.1.5"));
  EXPECT_EQ(text.Type(), CQVString::TYPE_WCHAR);
  EXPECT_STREQ((wchar_t*)text, L"192.168.1.5");
  sockaddr_in sa = {};
  sa.sin_addr.s_addr = inet_addr("255.0.10.1");
  EXPECT_STREQ((wchar_t*)QVFormatAddress(&sa), L"255.0.10.1");
}

TEST(NetText, FormatMACAndSubnet) {
  const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(Narrow(QVFormatMAC(mac)), "00-1A-2B-3C-4D-5E");
  struct Case {
    unsigned char mac[6];
    const char* subnet;
  } cases[] = {
      {{0xAA, 0xBB, 0x00, 0xFF, 0x10, 0x20}, "32.16.3.4"},
      {{0, 0, 0x01, 0x02, 0x03, 0x04}, "4.3.2.1"},
      {{0, 0, 0, 0, 0, 0}, "1.2.3.4"},
      {{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "1.2.3.4"},
      {{0, 0, 0xFE, 0x01, 0xFF, 0x00}, "1.2.1.254"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeUDPSubnet(c.mac), inet_addr(c.subnet)) << c.subnet;
}

TEST(NetText, IsAddress) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"1.2.3.4", 1},
      {"192.168.1.10:8554", 1},
      {"255.255.255.255", 1},
      {"0.0.0.0", 1},
      {"010.001.002.003", 1},
      {"10.0.0.7\r\n", 1},
      {"10.0.0.7 ", 1},
      {"1.2.3", 0},
      {"host.example.com", 0},
      {"camera1:554", 0},
      {"12.34.56.x", 0},  // a host-like tail is not an address
      {"1.2.3.4x", 0},
      {"1.2.3.4.5", 0},
      {"1.2.3.4:", 0},
      {"1.2.3.4:80x", 0},
      {"1.2.3.4:65536", 0},
      {"256.1.1.1", 0},
      {"1.2.3.999", 0},
      {"-1.2.3.4", 0},
      {"+1.2.3.4", 0},
      {" 1.2.3.4", 0},
      {".1.2.3", 0},
      {"1..2.3", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAddress(c.text), c.expected) << c.text;
  EXPECT_FALSE(IsAddress(nullptr));
}

TEST(NetText, ParseAddress) {
  struct Case {
    const char* text;
    const char* prefix;
    bool wantPort;
    int ok;
    int a, b, c, d;
    unsigned int port;
  } cases[] = {
      {"10.0.0.7:554", "", true, 1, 10, 0, 0, 7, 554},
      {"10.0.0.7", "", true, 0, 0, 0, 0, 0, 0},
      {"10.0.0.7", "", false, 1, 10, 0, 0, 7, 0},
      {"10.0.0.7:554", nullptr, false, 1, 10, 0, 0, 7, 0},  // the port is not read
      {"10.0.0.7:554\r\n", "", true, 1, 10, 0, 0, 7, 554},
      {"10.0.0.7:0", "", true, 1, 10, 0, 0, 7, 0},
      {"10.0.0.7:65535", "", true, 1, 10, 0, 0, 7, 65535},
      {"Server=192.168.0.20:2198\n", "Server=", true, 1, 192, 168, 0, 20, 2198},
      {"x ip 1.2.3.4 ip 5.6.7.8", "ip ", false, 0, 0, 0, 0, 0,
       0},  // first occurrence: trailing text
      {"x ip 1.2.3.4", "ip ", false, 1, 1, 2, 3, 4, 0},
      {"1.2.3.4", "Server=", false, 0, 0, 0, 0, 0, 0},
      {"10.0.0.7:65536", "", true, 0, 0, 0, 0, 0, 0},
      {"10.0.0.7:99999999999999999999", "", true, 0, 0, 0, 0, 0, 0},
      {"300.0.0.1", "", false, 0, 0, 0, 0, 0, 0},
      {"10.0.0.256:80", "", true, 0, 0, 0, 0, 0, 0},
      {"10.0.0", "", false, 0, 0, 0, 0, 0, 0},
      {"10.0.0.7 :554", "", true, 0, 0, 0, 0, 0, 0},
      {"10.0.0.7:554 rest", "", true, 0, 0, 0, 0, 0, 0},
      {"10.0.0.7x", "", false, 0, 0, 0, 0, 0, 0},
      {"", "", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned char a = 99, b = 99, cc = 99, d = 99;
    unsigned int port = 99;
    int ok = ParseAddress(c.text, c.prefix, &a, &b, &cc, &d, c.wantPort ? &port : nullptr);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (!ok) {
      EXPECT_EQ(a, 99) << "untouched on failure: " << c.text;
      continue;
    }
    EXPECT_EQ(a, c.a) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
    EXPECT_EQ(cc, c.c) << c.text;
    EXPECT_EQ(d, c.d) << c.text;
    if (c.wantPort) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  EXPECT_TRUE(ParseAddress("1.2.3.4:5", "", nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(ParseAddress(nullptr, "", nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(NetText, ParseIP) {
  struct Case {
    const char* text;
    int ok;
    const char* address;
    unsigned short port;
  } cases[] = {
      {"192.168.1.5", 1, "192.168.1.5", 80},
      {"192.168.1.5:2198", 1, "192.168.1.5", 2198},
      {"10.0.0.1:0", 1, "10.0.0.1", 0},
      {"10.0.0.1:65535", 1, "10.0.0.1", 65535},
      {"192.168.1", 0, "", 0},
      {"0.0.0.0:80", 0, "", 0},
      {"0.0.0.0", 0, "", 0},
      {"1.2.3.256", 0, "", 0},
      {"1.2.3.4:65536", 0, "", 0},
      {"1.2.3.4:70000", 0, "", 0},  // not wrapped to 4464
      {"1.2.3.4:", 0, "", 0},
      {"1.2.3.4:8x", 0, "", 0},
      {"1.2.3.4.5", 0, "", 0},
      {"1.2.3.4x", 0, "", 0},
      {"a.b.c.d", 0, "", 0},
      {"", 0, "", 0},
  };
  for (const Case& c : cases) {
    unsigned int address = 7;
    unsigned short port = 7;
    EXPECT_EQ(ParseIP(c.text, &address, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, inet_addr(c.address)) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_EQ(address, 7u) << c.text;
    }
  }
  // Only the first 63 characters count.
  std::string padded = "1.2.3.4:" + std::string(55, '0');
  unsigned short port = 7;
  EXPECT_TRUE(ParseIP((padded + "99").c_str(), nullptr, &port));
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(ParseIP(nullptr, nullptr, nullptr));
}

TEST(NetText, StringToIP) {
  struct Case {
    const char* text;
    const char* address;
  } cases[] = {
      {"10.1.2.3", "10.1.2.3"},
      {"10.1", "10.1.1.1"},  // the last part fills the rest
      {"7", "7.7.7.7"},
      {"192.168.100.200", "192.168.100.200"},
      {"100.100.100.100.9", "100.100.100.100"},
      {"010.010.010.0105", "10.10.10.105"},
      {"010.010.010.01057", "10.10.10.105"},  // 16 characters count
      {"", "0.0.0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToIP(c.text), inet_addr(c.address)) << c.text;
}

TEST(NetText, HexAndDecimalPrefixes) {
  struct Hex {
    const char* text;
    int n;
    unsigned int value;
  } hex[] = {
      {"ff", 2, 255},
      {"fz", 2, 15},
      {"ff", 25, 0},
      {"ff", 24, 255},
      {"ff", 0, 0},
      {"ff", -1, 0},
      {"f", 8, 15},
      {"12345678", 8, 0x12345678},
      {"ABCDEF", 4, 0xABCD},
      {"-1", 2, 0},
      {" f", 2, 0},
      {"0x10", 4, 0},
      {"123456789", 9, 0x23456789},  // cut to 32 bits
  };
  for (const Hex& h : hex) EXPECT_EQ(HexToInt(h.text, h.n), h.value) << h.text << " " << h.n;
  EXPECT_EQ(HexToInt(L"ff", 2), 255u);
  EXPECT_EQ(HexToInt(L"1\x0131", 2), 1u);  // a character above 255 is no digit
  EXPECT_EQ(HexToInt((const char*)nullptr, 2), 0u);

  struct Dec {
    const char* text;
    int n;
    unsigned short value;
  } dec[] = {
      {"70000", 5, 4464},  {"123", 2, 12},   {"123", 25, 0},
      {"65535", 5, 65535}, {"-1", 2, 65535}, {"12x4", 4, 12},
      {"", 3, 0},          {"7", 0, 0},      {"99999999999999999999", 20, 65535},
  };
  for (const Dec& d : dec) EXPECT_EQ(DecToInt(d.text, d.n), d.value) << d.text << " " << d.n;
  EXPECT_EQ(DecToInt(L"70000", 5), 4464);
  EXPECT_EQ(DecToInt(L"4\x0131", 2), 4);
}

// Typed values in range checks: beyond the int range they stay at its
// ends, where atoi's result is undefined and HexToInt wraps.
TEST(NetAddr, SaturatingParsesHoldTheRange) {
  struct Dec {
    const char* text;
    int32_t value;
  } dec[] = {
      {"10", 10},
      {"  -42x", -42},
      {"+7", 7},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
      {"", 0},
      {"-", 0},
      {"x5", 0},
  };
  for (const Dec& d : dec) EXPECT_EQ(AtoiSaturated(d.text), d.value) << d.text;
  EXPECT_EQ(AtoiSaturated(L"\x0663"
                          L"5"),
            0);  // only ASCII digits count
  EXPECT_EQ(AtoiSaturated(L"-123"), -123);
  EXPECT_EQ(AtoiSaturated((const char*)nullptr), 0);
  struct Hex {
    const char* text;
    uint32_t value;
  } hex[] = {
      {"ff", 0xFF},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"100000000", 0xFFFFFFFF},
      {"123456789abcdef", 0xFFFFFFFF},
      {"00000000000012", 0x12},
      {"1g", 1},
      {"", 0},
      {" 1", 0},
  };
  for (const Hex& h : hex) EXPECT_EQ(HexToIntSaturated(h.text), h.value) << h.text;
  EXPECT_EQ(HexToIntSaturated(L"aBc"), 0xABCu);
  EXPECT_EQ(HexToIntSaturated((const wchar_t*)nullptr), 0u);
}

TEST(NetText, Bits) {
  unsigned char byte = 0;
  SetBit(&byte, 3, 1);
  SetBit(&byte, 7, 1);
  EXPECT_EQ(byte, 0x88);
  EXPECT_TRUE(IsBit(byte, 3));
  EXPECT_FALSE(IsBit(byte, 2));
  SetBit(&byte, 3, 0);
  EXPECT_EQ(byte, 0x80);
}

TEST(NetText, DirectSSIDIsDigestPrefix) {
  const char* names[] = {"Kitchen", "", "a much longer device name with spaces"};
  for (const char* name : names) {
    std::string expected = testref::RunPython(
        "import hashlib, os\n"
        "text = 'VRX_' + os.environ['SSID_NAME'] + ':1'\n"
        "print(hashlib.md5(text.encode('latin-1')).hexdigest()[:8], end='')\n",
        {std::string("SSID_NAME=") + name});
    EXPECT_EQ(Narrow(CreateVRXDirectSSID(name)), expected) << name;
  }
  EXPECT_EQ(Narrow(CreateVRXDirectSSID(nullptr)), Narrow(CreateVRXDirectSSID("")));
}

// --- CNetConfig ----------------------------------------------------------------

struct Expected {
  bool hasAddress = false;
  unsigned int address = 0, netmask = 0;
  unsigned char mac[6] = {};
  bool hasMAC = false;
  int up = 0;
};

// Every interface of the machine as the kernel reports it through ioctl:
// "name addr mask mac flags" per line, "-" where the ioctl fails.
std::string InterfacesFromKernel() {
  return testref::RunPython(R"(
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
def ioctl(req, name):
    try:
        return fcntl.ioctl(s.fileno(), req, struct.pack('256s', name.encode()[:15]))
    except OSError:
        return None
for _, name in socket.if_nameindex():
    a = ioctl(0x8915, name)   # SIOCGIFADDR
    m = ioctl(0x891b, name)   # SIOCGIFNETMASK
    h = ioctl(0x8927, name)   # SIOCGIFHWADDR
    f = ioctl(0x8913, name)   # SIOCGIFFLAGS
    addr = socket.inet_ntoa(a[20:24]) if a else '-'
    mask = socket.inet_ntoa(m[20:24]) if m else '-'
    mac = h[18:24].hex() if h and struct.unpack('H', h[16:18])[0] in (1, 772) else '-'
    flags = struct.unpack('H', f[16:18])[0] if f else 0
    print(name, addr, mask, mac, flags)
)");
}

TEST(NetConfig, MatchesKernelForEveryInterface) {
  std::istringstream lines(InterfacesFromKernel());
  std::string name, addr, mask, mac;
  unsigned int flags;
  int seen = 0;
  while (lines >> name >> addr >> mask >> mac >> flags) {
    seen++;
    CNetConfig config(name.c_str());
    bool complete = addr != "-" && mask != "-" && mac != "-";
    EXPECT_EQ(config.m_valid, complete ? 1u : 0u) << name;
    if (addr != "-") {
      EXPECT_EQ(config.m_address, inet_addr(addr.c_str())) << name;
    }
    if (mask != "-") {
      EXPECT_EQ(config.m_netmask, inet_addr(mask.c_str())) << name;
    }
    if (mac != "-") {
      unsigned char bytes[6];
      config.CopyMAC(bytes);
      EXPECT_EQ(testref::ToHex(bytes, 6), mac) << name;
    }
    bool up = (flags & IFF_BROADCAST) && (flags & IFF_RUNNING);
    EXPECT_EQ(config.m_up, up ? 1u : 0u) << name;
  }
  EXPECT_GE(seen, 1);  // at least lo
}

TEST(NetConfig, Loopback) {
  CNetConfig lo("lo");
  EXPECT_EQ(lo.m_valid, 1u);
  EXPECT_EQ(lo.m_address, inet_addr("127.0.0.1"));
  EXPECT_EQ(lo.m_netmask, inet_addr("255.0.0.0"));
  EXPECT_EQ(lo.m_up, 0u);  // no broadcast on loopback
}

TEST(NetConfig, UnknownInterfaceAndSessionDefault) {
  CNetConfig none("nosuchif0");
  EXPECT_EQ(none.m_valid, 0u);
  EXPECT_EQ(none.m_address, 0u);
  EXPECT_EQ(none.m_netmask, 0u);
  EXPECT_EQ(none.m_up, 0u);
  CNetConfig prefixOnly("l");  // names match whole, not by their start
  EXPECT_EQ(prefixOnly.m_valid, 0u);

  // No name: the interface the settings name (by default the default route's).
  CNetConfig session(nullptr);
  CNetConfig named(CSettings::Get().NetworkInterface().c_str());
  EXPECT_EQ(session.m_valid, named.m_valid);
  EXPECT_EQ(session.m_address, named.m_address);
  EXPECT_EQ(session.m_netmask, named.m_netmask);
}

// An interface listing in the classic layout, as net-tools prints it.
const char kListing[] =
    "eth1      Link encap:Ethernet  HWaddr 00:1A:2b:3C:4d:5E  \n"
    "          inet addr:192.168.1.5  Bcast:192.168.1.255  Mask:255.255.255.0\n"
    "          inet6 addr: fe80::21a:2bff:fe3c:4d5e/64 Scope:Link\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "          RX packets:1234 errors:0 dropped:0 overruns:0 frame:0\n"
    "\n"
    "eth10     Link encap:Ethernet  hwaddr 02:00:00:00:00:0a  \n"
    "          inet addr:10.0.0.10  Bcast:10.0.0.255  Mask:255.255.0.0\n"
    "          UP BROADCAST MULTICAST  MTU:1500  Metric:1\n"
    "\n"
    "lo        Link encap:Local Loopback  \n"
    "          inet addr:127.0.0.1  Mask:255.0.0.0\n"
    "          UP LOOPBACK RUNNING  MTU:65536  Metric:1\n"
    "\n"
    "wlan0     Link encap:Ethernet  HWaddr 00:11:22:33:44:55  \n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "\n"
    "br0       Link encap:Ethernet  HWaddr 00:11:22:33:44:66  \n"
    "\n"
    "          inet addr:172.16.0.1  Bcast:172.16.0.255  Mask:255.255.255.0\n"
    "bad0      Link encap:Ethernet  HWaddr 00:11:22:33:44:77\n"
    "          inet addr:300.1.1.1  Mask:255.255.255.0\n"
    "\n"
    "cut0      Link encap:Ethernet  HWaddr 00:11:22\n"
    "          inet addr:10.1.1.1  Mask:255.255.255.0  BROADCAST RUNNING\n";

TEST(NetConfig, FromListingText) {
  struct {
    const char* name;
    unsigned int valid;
    const char* address;  // "" when none was read
    const char* mask;
    const char* mac;  // hex, "" when none was read
    unsigned int up;
  } cases[] = {
      {"eth1", 1, "192.168.1.5", "255.255.255.0", "001a2b3c4d5e", 1},
      // The lower-case label and an interface that is not running.
      {"eth10", 1, "10.0.0.10", "255.255.0.0", "02000000000a", 0},
      // No hardware address: not valid, but what was read is kept.
      {"lo", 0, "127.0.0.1", "255.0.0.0", "", 0},
      {"wlan0", 0, "", "", "001122334455", 1},
      // The block ends at the empty line: the address after it is not br0's.
      {"br0", 0, "", "", "001122334466", 0},
      // A hardware address cut short is none; the block runs to the text's end.
      {"cut0", 0, "10.1.1.1", "255.255.255.0", "", 1},
      {"bad0", 0, "", "255.255.255.0", "001122334477", 0},
      // Names match whole: "eth" and "eth1x" are no interface of the text.
      {"eth", 0, "", "", "", 0},
      {"eth1x", 0, "", "", "", 0},
  };
  for (const auto& c : cases) {
    CNetConfig config(kListing, c.name);
    EXPECT_EQ(config.m_valid, c.valid) << c.name;
    EXPECT_EQ(config.m_address, *c.address ? inet_addr(c.address) : 0u) << c.name;
    EXPECT_EQ(config.m_netmask, *c.mask ? inet_addr(c.mask) : 0u) << c.name;
    unsigned char mac[6];
    config.CopyMAC(mac);
    EXPECT_EQ(testref::ToHex(mac, 6), *c.mac ? c.mac : "000000000000") << c.name;
    EXPECT_EQ(config.m_up, c.up) << c.name;
  }
  // No text or no name: nothing is read.
  for (CNetConfig* config : {new CNetConfig(nullptr, "eth1"), new CNetConfig(kListing, ""),
                             new CNetConfig("", "eth1")}) {
    EXPECT_EQ(config->m_valid, 0u);
    EXPECT_EQ(config->m_address, 0u);
    delete config;
  }
  // A line longer than a line buffer is read in pieces; the block goes on.
  std::string longLine = "eth2 " + std::string(1500, 'x') +
                         "\n inet addr:10.2.2.2 Mask:255.0.0.0 HWaddr aa:bb:cc:dd:ee:ff\n";
  CNetConfig wide(longLine.c_str(), "eth2");
  EXPECT_EQ(wide.m_valid, 1u);
  EXPECT_EQ(wide.m_address, inet_addr("10.2.2.2"));
  // CR LF line ends.
  CNetConfig crlf("eth3 HWaddr 00:00:00:00:00:01\r\n inet addr:10.3.3.3 Mask:255.0.0.0\r\n",
                  "eth3");
  EXPECT_EQ(crlf.m_valid, 1u);
  EXPECT_EQ(crlf.m_netmask, inet_addr("255.0.0.0"));
}

}  // namespace
