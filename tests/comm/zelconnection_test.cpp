// The direct TCP transport on its own, against the scripted controller.
#include "comm/zelconnection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "peer.h"
#include "util/qvtime.h"

namespace {

// A loopback port that nobody listens on (bound, never listened).
struct ClosedPort {
  ClosedPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  }
  ~ClosedPort() { close(fd); }
  int fd;
  sockaddr_in sa;
};

// The process's TCP socket connected to `to`, or -1.
int SocketTo(const sockaddr_in& to) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = readdir(dir)) {
    const int fd = atoi(e->d_name);
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (peer.sin_family == AF_INET && peer.sin_port == to.sin_port &&
        peer.sin_addr.s_addr == to.sin_addr.s_addr)
      found = fd;
  }
  closedir(dir);
  return found;
}

TEST(ZelConnection, DirectConnectFailures) {
  ClosedPort closed;
  for (uint32_t timeout : {0u, 3000u}) {
    CZelConnection conn;
    EXPECT_EQ(conn.ConnectDirect(&closed.sa, timeout), CZelConnection::CONNECT_DIRECT_FAILED);
    EXPECT_FALSE(conn.IsConnected());
  }
  EXPECT_STREQ(ConnectErrorText(6), "Can't connect to Controller");
  EXPECT_STREQ(ConnectErrorText(7), "OK");
  CZelConnection conn;
  EXPECT_EQ(conn.AttachSocket(-1), 3);
  EXPECT_EQ(conn.Send("x", 1, 0), 0);
  char b[4];
  EXPECT_EQ(conn.Recv(b, sizeof b), 0);
  EXPECT_EQ(conn.WaitReadable(5000), 1);  // at once: nothing to wait on
  EXPECT_EQ(conn.IsWritable(), 0);
}

// Each message leaves at once, with and without a connect time-out: under
// Nagle's rule a small one sent while the one before is unacknowledged
// would wait for an acknowledgement that the controller may delay by 40 ms.
TEST(ZelConnection, DirectTransportSendsWithoutDelay) {
  for (uint32_t timeout : {0u, 3000u}) {
    CPeer peer;
    CZelConnection conn;
    sockaddr_in sa = peer.Address();
    ASSERT_EQ(conn.ConnectDirect(&sa, timeout), CZelConnection::CONNECT_OK);
    const int fd = SocketTo(sa);
    ASSERT_GE(fd, 0) << timeout;
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    EXPECT_NE(on, 0) << timeout;
  }
}

TEST(ZelConnection, PrimerThenBytesThenPeerClose) {
  CPeer peer;
  CZelConnection conn;
  sockaddr_in sa = peer.Address();
  ASSERT_EQ(conn.ConnectDirect(&sa, 3000), CZelConnection::CONNECT_OK);
  EXPECT_EQ(peer.Expect("PRIMER"), "PRIMER ok");
  EXPECT_TRUE(conn.IsConnected());
  EXPECT_EQ(conn.IsWritable(), 1);
  const uint8_t frame[] = {0, 0, 0x10, 0x27, 0, 0, 0, 0};  // id 10000, empty
  ASSERT_EQ(conn.Send(frame, sizeof frame, 0), 1);
  EXPECT_EQ(peer.Expect("RECV"), "RECV 0 10000 ");
  peer.Command("raw 0102");
  ASSERT_EQ(conn.WaitReadable(5000), 1);
  uint8_t got[8];
  EXPECT_EQ(conn.Recv(got, sizeof got), 2);
  peer.Command("shutdown");
  ASSERT_EQ(conn.WaitReadable(5000), 1);
  EXPECT_EQ(conn.Recv(got, sizeof got), 0);
  EXPECT_FALSE(conn.IsConnected());
  uint32_t start = GetTickCount();
  EXPECT_EQ(conn.WaitReadable(5000), 1);
  EXPECT_LT(GetTickCount() - start, 1000u);
}

TEST(ZelConnection, PlainBlockingConnect) {
  CPeer peer;
  CZelConnection conn;
  sockaddr_in sa = peer.Address();
  ASSERT_EQ(conn.ConnectDirect(&sa, 0), CZelConnection::CONNECT_OK);
  EXPECT_EQ(peer.Expect("PRIMER"), "PRIMER ok");
  conn.CloseConnection();
  EXPECT_EQ(peer.Expect("EOF"), "EOF");
  EXPECT_FALSE(conn.IsConnected());
}

}  // namespace
