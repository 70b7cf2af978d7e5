// Socket waits, connects, options, receives and address records, on loopback.
#include "util/qvsock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "util/qvsemaphore.h"
#include "util/qvthread.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const long kSlack = 1000;

// A socket that closes itself.
struct Fd {
  int fd;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  operator int() const { return fd; }
};

sockaddr_in Loopback(unsigned short port) {
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

unsigned short BoundPort(int fd) {
  sockaddr_in sa = {};
  socklen_t len = sizeof sa;
  getsockname(fd, (sockaddr*)&sa, &len);
  return ntohs(sa.sin_port);
}

// A TCP socket bound to 127.0.0.1 and a free port; listening with `backlog`
// when it is not negative.
int BoundTcp(int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(0);
  if (bind(fd, (sockaddr*)&sa, sizeof sa) != 0) return -1;
  if (backlog >= 0 && listen(fd, backlog) != 0) return -1;
  return fd;
}

int UdpSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(0);
  bind(fd, (sockaddr*)&sa, sizeof sa);
  return fd;
}

void SendDatagram(int from, int to, const void* data, size_t len) {
  sockaddr_in sa = Loopback(BoundPort(to));
  ASSERT_EQ(sendto(from, data, len, MSG_NOSIGNAL, (sockaddr*)&sa, sizeof sa), (ssize_t)len);
}

// --- Waiting -------------------------------------------------------------------

TEST(SockWait, NoSocketReturnsAtOnce) {
  auto start = Clock::now();
  EXPECT_FALSE(WaitSocketReadState(-1, 1000));
  EXPECT_FALSE(WaitSocketWriteState(-1, 1000));
  EXPECT_FALSE(ReadyToReceive(-1));
  EXPECT_FALSE(ReadyToSend(-1));
  EXPECT_EQ(WaitSocketReadState(-1, -1, 1000), -1);
  int none[2] = {-1, -1};
  EXPECT_EQ(WaitSocketReadState(none, 2, 1000), -1);
  EXPECT_EQ(WaitSocketReadState(none, 0, 1000), -1);
  EXPECT_EQ(WaitSocketReadWriteState(-1, -1, 1000), -1);
  EXPECT_LT(MsSince(start), kSlack);
}

TEST(SockWait, ReadTimeOutAndData) {
  Fd a(UdpSocket()), b(UdpSocket());
  EXPECT_FALSE(ReadyToReceive(b));
  EXPECT_TRUE(ReadyToSend(b));
  auto start = Clock::now();
  EXPECT_FALSE(WaitSocketReadState(b, 50));
  long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 50);
  EXPECT_LT(elapsed, 50 + kSlack);
  SendDatagram(a, b, "x", 1);
  EXPECT_TRUE(WaitSocketReadState(b, 5000));
  EXPECT_TRUE(ReadyToReceive(b));
  EXPECT_TRUE(WaitSocketWriteState(b, 0));
}

TEST(SockWait, SeveralDescriptors) {
  Fd src(UdpSocket()), one(UdpSocket()), two(UdpSocket());
  // (-1, fd) waits on fd alone.
  EXPECT_EQ(WaitSocketReadState(-1, (int)two, 20), -1);
  SendDatagram(src, two, "x", 1);
  EXPECT_EQ(WaitSocketReadState(-1, (int)two, 5000), (int)two);
  EXPECT_EQ(WaitSocketReadState((int)one, (int)two, 5000), (int)two);
  EXPECT_EQ(WaitSocketReadState((int)two, -1, 5000), (int)two);
  // Both readable: the first is preferred.
  SendDatagram(src, one, "x", 1);
  ASSERT_TRUE(WaitSocketReadState(one, 5000));
  EXPECT_EQ(WaitSocketReadState((int)two, (int)one, 5000), (int)two);
  EXPECT_EQ(WaitSocketReadState((int)one, (int)two, 5000), (int)one);
  // The array form answers in array order, skipping -1.
  int fds[4] = {-1, (int)two, (int)one, -1};
  EXPECT_EQ(WaitSocketReadState(fds, 4, 5000), (int)two);
  int reversed[3] = {-1, (int)one, (int)two};
  EXPECT_EQ(WaitSocketReadState(reversed, 3, 5000), (int)one);
  Fd quiet(UdpSocket());
  int silent[2] = {(int)quiet, -1};
  EXPECT_EQ(WaitSocketReadState(silent, 2, 20), -1);
}

TEST(SockWait, ReadWriteState) {
  Fd src(UdpSocket()), r(UdpSocket()), w(UdpSocket());
  EXPECT_EQ(WaitSocketReadWriteState(r, w, 5000), (int)w);  // nothing to read yet
  EXPECT_EQ(WaitSocketReadWriteState(r, -1, 20), -1);
  SendDatagram(src, r, "x", 1);
  EXPECT_EQ(WaitSocketReadWriteState(r, w, 5000), (int)r);
  EXPECT_EQ(WaitSocketReadWriteState(-1, w, 5000), (int)w);
  EXPECT_EQ(WaitSocketReadWriteState(r, -1, 5000), (int)r);
}

TEST(SockWait, DescriptorAboveSelectLimit) {
  rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  const int high = 1500;  // above FD_SETSIZE
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max <= (rlim_t)high)
    GTEST_SKIP() << "descriptor limit " << lim.rlim_max;
  rlimit raised = lim;
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur <= (rlim_t)high)
    raised.rlim_cur = high + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  {
    Fd src(UdpSocket()), low(UdpSocket());
    ASSERT_EQ(dup2(low, high), high);
    Fd dst(high);
    EXPECT_FALSE(WaitSocketReadState(dst, 20));
    SendDatagram(src, dst, "x", 1);
    EXPECT_TRUE(WaitSocketReadState(dst, 5000));
    Fd quiet(UdpSocket());
    int fds[2] = {(int)quiet, (int)dst};
    EXPECT_EQ(WaitSocketReadState(fds, 2, 5000), high);
  }
  setrlimit(RLIMIT_NOFILE, &lim);
}

void OnSignal(int) {}

struct Interrupted {
  int fd;
  int result = -1;
  long elapsed = 0;
  CQVManualSemaphore started;
  std::atomic<int> done{0};
  pthread_t self;
};

void* WaitThroughSignals(void* arg) {
  auto* w = static_cast<Interrupted*>(arg);
  w->self = pthread_self();
  w->started.Signal();
  auto start = Clock::now();
  w->result = WaitSocketReadState(w->fd, 300);
  w->elapsed = MsSince(start);
  w->done = 1;
  return nullptr;
}

TEST(SockWait, SignalsDoNotEndAWaitEarly) {
  struct sigaction old, sa = {};
  sa.sa_handler = OnSignal;  // no SA_RESTART: poll returns EINTR
  sigaction(SIGUSR1, &sa, &old);
  Fd quiet(UdpSocket());
  Interrupted w;
  w.fd = quiet;
  CQVThread thread;
  ASSERT_TRUE(thread.Start(WaitThroughSignals, &w, 0, "Interrupted"));
  ASSERT_TRUE(w.started.Wait(20000));
  int sent = 0;
  while (!w.done) {
    pthread_kill(w.self, SIGUSR1);
    sent++;
    usleep(5000);  // spacing between interruptions, not a wait for an event
  }
  EXPECT_TRUE(thread.WaitForExit(20000));
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GT(sent, 1);
  EXPECT_EQ(w.result, 0);
  EXPECT_GE(w.elapsed, 300);
}

// --- Connecting ----------------------------------------------------------------

TEST(AsyncConnect, SucceedsAgainstListener) {
  Fd listener(BoundTcp(4));
  ASSERT_GE(listener, 0);
  sockaddr_in to = Loopback(BoundPort(listener));
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::atomic<int> cancel{0};
  EXPECT_TRUE(AsyncConnect(client, &to, &cancel, 5000));
  EXPECT_TRUE(fcntl(client, F_GETFL) & O_NONBLOCK);
  Fd accepted(accept(listener, nullptr, nullptr));
  EXPECT_GE(accepted, 0);
  // Without a cancel flag.
  Fd second(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(AsyncConnect(second, &to, nullptr, 5000));
}

TEST(AsyncConnect, RefusedPortReportsFailure) {
  // Bound but not listening: the port stays ours and every connect is refused.
  Fd closedPort(BoundTcp(-1));
  ASSERT_GE(closedPort, 0);
  sockaddr_in to = Loopback(BoundPort(closedPort));
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto start = Clock::now();
  errno = 0;
  EXPECT_FALSE(AsyncConnect(client, &to, nullptr, 5000));
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_LT(MsSince(start), kSlack);
}

int g_dials = 0;

int RefusingConnector(int fd, const sockaddr* to, socklen_t length) {
  (void)fd;
  (void)to;
  (void)length;
  g_dials++;
  errno = ECONNREFUSED;
  return -1;
}

TEST(AsyncConnect, DialsThroughTheInstalledConnector) {
  Fd listener(BoundTcp(4));
  ASSERT_GE(listener, 0);
  sockaddr_in to = Loopback(BoundPort(listener));
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  g_dials = 0;
  SetSocketConnector(RefusingConnector);
  errno = 0;
  const int connected = AsyncConnect(client, &to, nullptr, 5000);
  const int error = errno;
  SetSocketConnector(nullptr);
  EXPECT_FALSE(connected);
  EXPECT_EQ(error, ECONNREFUSED);
  EXPECT_EQ(g_dials, 1);
  fcntl(listener, F_SETFL, O_NONBLOCK);
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  // Uninstalled, the platform connect dials again.
  Fd second(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(AsyncConnect(second, &to, nullptr, 5000));
}

TEST(AsyncConnect, BadArguments) {
  sockaddr_in to = Loopback(9);
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_FALSE(AsyncConnect(client, nullptr, nullptr, 100));
  EXPECT_FALSE(AsyncConnect(-1, &to, nullptr, 100));
}

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// new connect neither completes nor fails.
struct FullListener {
  Fd listener{BoundTcp(0)};
  Fd filler{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in to;
  FullListener() {
    to = Loopback(BoundPort(listener));
    EXPECT_TRUE(AsyncConnect(filler, &to, nullptr, 5000));
  }
};

TEST(AsyncConnect, TimesOutAgainstNonAnsweringTarget) {
  FullListener target;
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto start = Clock::now();
  EXPECT_FALSE(AsyncConnect(client, &target.to, nullptr, 200));
  long elapsed = MsSince(start);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GE(elapsed, 200);
  EXPECT_LT(elapsed, 200 + kSlack);
}

struct Canceller {
  explicit Canceller(std::atomic<int>* f) : flag(f) {}
  std::atomic<int>* flag;
  CQVAutoSemaphore go;
};

void* CancelWhenTold(void* arg) {
  auto* c = static_cast<Canceller*>(arg);
  c->go.Wait(30000);
  *c->flag = 1;
  return nullptr;
}

TEST(AsyncConnect, CancelFlagEndsTheAttempt) {
  FullListener target;
  std::atomic<int> cancel{1};
  Fd first(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto start = Clock::now();
  EXPECT_FALSE(AsyncConnect(first, &target.to, &cancel, 20000));
  EXPECT_LT(MsSince(start), 50 + kSlack);

  // Set from another thread while the connect waits.
  cancel = 0;
  Canceller c(&cancel);
  CQVThread thread;
  ASSERT_TRUE(thread.Start(CancelWhenTold, &c, 0, "Cancel"));
  Fd second(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  start = Clock::now();
  c.go.Signal();
  EXPECT_FALSE(AsyncConnect(second, &target.to, &cancel, 20000));
  EXPECT_LT(MsSince(start), 50 + kSlack);
  EXPECT_TRUE(thread.WaitForExit(20000));
}

// --- Options, closing and receiving --------------------------------------------

TEST(SockOptions, SetAndReadBack) {
  Fd tcp(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto intOption = [&](int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    getsockopt(tcp, level, name, &v, &len);
    return v;
  };
  EXPECT_TRUE(SetNonBlocking(tcp));
  EXPECT_TRUE(fcntl(tcp, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(SetBlocking(tcp));
  EXPECT_FALSE(fcntl(tcp, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(SetTCPNoDelay(tcp, 5));
  EXPECT_EQ(intOption(IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_TRUE(SetTCPNoDelay(tcp, 0));
  EXPECT_EQ(intOption(IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_TRUE(SetKeepAlive(tcp));
  EXPECT_EQ(intOption(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_TRUE(SetReuseAddress(tcp));
  EXPECT_EQ(intOption(SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_TRUE(SetRecvTimeout(tcp, 2500));
  timeval tv = {};
  socklen_t len = sizeof tv;
  getsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  EXPECT_EQ(tv.tv_sec, 2);
  EXPECT_EQ(tv.tv_usec, 500000);
  // No socket: every option reports failure.
  EXPECT_FALSE(SetNonBlocking(-1));
  EXPECT_FALSE(SetBlocking(-1));
  EXPECT_FALSE(SetTCPNoDelay(-1, 1));
  EXPECT_FALSE(SetKeepAlive(-1));
  EXPECT_FALSE(SetReuseAddress(-1));
  EXPECT_FALSE(SetRecvTimeout(-1, 10));
}

TEST(SockOptions, CloseSocket) {
  CloseSocket(-1);  // nothing happens
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  CloseSocket(fd);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// A close that fails is reported only by the finder library's 8-bit build.
TEST(SockOptions, CloseSocketReportsFailedClose) {
  // Captured first: the capture opens files, which could take the number.
  testing::internal::CaptureStdout();
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  close(fd);
  CloseSocket(fd);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_GE(fd, 0);
#if OVRA_TCHAR_WIDE
  EXPECT_EQ(out, "");
#else
  EXPECT_EQ(out, "CloseSocket, errno = " + std::to_string(EBADF));
#endif
}

TEST(SockReceive, ExactAndUpTo) {
  Fd src(UdpSocket()), dst(UdpSocket());
  const char payload[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  char buf[32];
  sockaddr_in from = {};
  SendDatagram(src, dst, payload, 10);
  EXPECT_TRUE(QVRecvFrom(dst, buf, 10, &from));
  EXPECT_EQ(memcmp(buf, payload, 10), 0);
  EXPECT_EQ(GetIP(&from), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(from.sin_port), BoundPort(src));
  SendDatagram(src, dst, payload, 10);
  EXPECT_FALSE(QVRecvFrom(dst, buf, 20, &from));  // a shorter datagram
  SendDatagram(src, dst, payload, 7);
  EXPECT_EQ(QVRecvFromUpTo(dst, buf, sizeof buf, nullptr), 7);
  SetNonBlocking(dst);
  EXPECT_EQ(QVRecvFromUpTo(dst, buf, sizeof buf, &from), -1);
  EXPECT_EQ(QVRecvFromUpTo(-1, buf, sizeof buf, &from), -1);
}

// --- Address records -----------------------------------------------------------

TEST(SockAddress, Records) {
  sockaddr_in sa;
  memset(&sa, 0xAB, sizeof sa);
  SetAddress(&sa, 192, 168, 1, 5, 2198);
  EXPECT_EQ(sa.sin_family, AF_INET);
  EXPECT_EQ(sa.sin_port, htons(2198));
  EXPECT_EQ(sa.sin_addr.s_addr, inet_addr("192.168.1.5"));
  EXPECT_EQ((unsigned char)sa.sin_zero[0], 0xAB);  // the rest is left alone
  unsigned char a, b, c, d;
  unsigned short port = 0;
  EXPECT_EQ(GetAddress(&sa, &a, &b, &c, &d, &port), 2198);
  EXPECT_EQ(port, 2198);
  EXPECT_EQ(a, 192);
  EXPECT_EQ(b, 168);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(d, 5);

  const unsigned char bytes[4] = {10, 1, 2, 3};
  SetIP(bytes, &sa);
  EXPECT_EQ(GetIP(&sa), inet_addr("10.1.2.3"));
  SetIP(172, 16, 0, 9, &sa);
  EXPECT_EQ(GetIP(&sa), inet_addr("172.16.0.9"));
  SetIP(inet_addr("8.8.4.4"), &sa);
  GetIP(&sa, &a, &b, &c, &d);
  EXPECT_EQ(a, 8);
  EXPECT_EQ(d, 4);
  in_addr ia;
  SetIPV4(&ia, 1, 2, 3, 4);
  EXPECT_EQ(ia.s_addr, inet_addr("1.2.3.4"));
  SetIPV4(&ia, inet_addr("4.3.2.1"));
  EXPECT_EQ(ia.s_addr, inet_addr("4.3.2.1"));

  in_addr hostAddr;
  hostAddr.s_addr = inet_addr("127.0.0.9");
  char* list[] = {(char*)&hostAddr, nullptr};
  hostent host = {};
  host.h_addrtype = AF_INET;
  host.h_length = 4;
  host.h_addr_list = list;
  EXPECT_TRUE(SetIP(&sa, &host, 0));
  EXPECT_EQ(GetIP(&sa), inet_addr("127.0.0.9"));
  list[0] = nullptr;
  EXPECT_FALSE(SetIP(&sa, &host, 0));
  EXPECT_FALSE(SetIP(&sa, nullptr, 0));
}

TEST(SockAddress, ExtractAddress) {
  sockaddr_storage from = {};
  auto* in4 = (sockaddr_in*)&from;
  in4->sin_family = AF_INET;
  in4->sin_addr.s_addr = inet_addr("10.9.8.7");
  unsigned int address = 0;
  sockaddr_in sa = {};
  EXPECT_TRUE(ExtractAddress(&address, (sockaddr*)&from));
  EXPECT_EQ(address, inet_addr("10.9.8.7"));
  EXPECT_TRUE(ExtractAddress(&sa, (sockaddr*)&from));
  EXPECT_EQ(GetIP(&sa), inet_addr("10.9.8.7"));

  from = {};
  auto* in6 = (sockaddr_in6*)&from;
  in6->sin6_family = AF_INET6;
  ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.0.2.33", &in6->sin6_addr), 1);
  EXPECT_TRUE(ExtractAddress(&address, (sockaddr*)&from));
  EXPECT_EQ(address, inet_addr("192.0.2.33"));
  ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::1", &in6->sin6_addr), 1);
  address = 5;
  EXPECT_FALSE(ExtractAddress(&address, (sockaddr*)&from));
  EXPECT_EQ(address, 5u);
  from = {};
  from.ss_family = AF_UNIX;
  EXPECT_FALSE(ExtractAddress(&sa, (sockaddr*)&from));
  EXPECT_FALSE(ExtractAddress(&sa, nullptr));
}

}  // namespace
