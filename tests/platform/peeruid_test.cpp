#include "platform/peeruid.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Lines as the kernel writes /proc/net/tcp: a listener on 127.0.0.1:2160
// and both ends of one connection to it, the connecting end of uid 65534.
const char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:0870 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "41234 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:0870 01 00000000:00000000 00:00000000 00000000 65534        0 "
    "41240 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:0870 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "41241 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:9C41 0100007F:0870 01 00000000:00000000 00:00000000 00000000 x1 0 1\n";

TEST(PeerUid, TableLookup) {
  struct {
    const char* local;
    const char* remote;
    int found;
    uid_t uid;
  } cases[] = {
      {"0100007F:9C40", "0100007F:0870", 1, 65534},  // the connecting end
      {"0100007F:0870", "0100007F:9C40", 1, 1000},   // the accepted end
      {"0100007F:9C42", "0100007F:0870", 0, 0},      // no such connection
      {"0100007F:9C41", "0100007F:0870", 0, 0},      // a uid that is no number
      {"0100007F:0870", "00000000:0000", 1, 0},      // the listener
  };
  for (const auto& c : cases) {
    uid_t uid = 4242;
    EXPECT_EQ(FindTcpSocketOwner(kTable, c.local, c.remote, &uid), c.found) << c.local;
    EXPECT_EQ(uid, c.found ? c.uid : 4242) << c.local;
  }
  uid_t uid = 0;
  EXPECT_EQ(FindTcpSocketOwner("", "0100007F:9C40", "0100007F:0870", &uid), 0);
}

// Through the kernel's own table: a connection from a child of another uid
// is told apart from one of this process's.
TEST(PeerUid, LoopbackConnectionsOfThisAndAnotherUser) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(listener, (sockaddr*)&a, &len), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "another user" : "this user");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (foreign && setuid(other) != 0) _exit(2);
      int s = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(s, (sockaddr*)&a, sizeof a) != 0) _exit(3);
      char c;
      // Holds the connection until the parent has looked.
      (void)!read(ready[0], &c, 1);
      _exit(0);
    }
    int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t uid = 4242;
    EXPECT_EQ(LoopbackPeerUid(accepted, &uid), 1);
    EXPECT_EQ(uid, foreign ? other : geteuid());
    (void)!write(ready[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(accepted);
    close(ready[0]);
    close(ready[1]);
  }
  close(listener);
}

}  // namespace
