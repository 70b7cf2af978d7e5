// Network namespaces for tests: run code on a thread that entered one (the
// sockets it opens and the threads it starts stay there), and a scratch
// namespace of its own with only a loopback interface.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace testref {

// Runs fn on a thread inside the named namespace (from `ip netns add`).
inline void InNamespace(const std::string& ns, const std::function<void()>& fn) {
  std::thread t([&] {
    int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << ns;
    ASSERT_EQ(setns(fd, CLONE_NEWNET), 0) << ns;
    close(fd);
    fn();
  });
  t.join();
}

// A namespace whose loopback is up and carries multicast (224.0.0.0/4 routed
// to it), deleted by the destructor. Ok() is false where namespaces cannot be
// made (not root, no `ip`, no namespace support); Why() says which.
class CLoopbackNamespace {
 public:
  explicit CLoopbackNamespace(const std::string& prefix)
      : m_name(prefix + std::to_string(getpid() % 100000)) {
    if (geteuid() != 0) {
      m_why = "network namespaces need root";
      return;
    }
    if (!Run("ip netns add " + m_name)) {
      m_why = "cannot create a network namespace";
      return;
    }
    m_made = true;
    if (!Run("ip -n " + m_name + " link set lo up multicast on") ||
        !Run("ip -n " + m_name + " route add 224.0.0.0/4 dev lo")) {
      m_why = "cannot set up loopback multicast in the namespace";
    }
  }
  ~CLoopbackNamespace() {
    if (m_made) Run("ip netns del " + m_name);
  }
  CLoopbackNamespace(const CLoopbackNamespace&) = delete;
  CLoopbackNamespace& operator=(const CLoopbackNamespace&) = delete;

  bool Ok() const { return m_made && m_why.empty(); }
  const std::string& Why() const { return m_why; }
  const std::string& Name() const { return m_name; }

 private:
  static bool Run(const std::string& cmd) {
    const int rc = system((cmd + " 2>/dev/null").c_str());
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  }
  std::string m_name;
  std::string m_why;
  bool m_made = false;
};

}  // namespace testref
