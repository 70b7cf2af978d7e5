// The direct TCP transport on its own, against the scripted controller.
#include "comm/zelconnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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
