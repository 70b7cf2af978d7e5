#include "platform/sleepwatch/sleepwatch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

int OnPrepareForSleep(sd_bus_message* msg, void* userdata, sd_bus_error*) {
  int sleeping = 0;
  if (sd_bus_message_read(msg, "b", &sleeping) < 0) return 0;
  (*static_cast<std::function<void(bool)>*>(userdata))(sleeping != 0);
  return 0;
}

}  // namespace

CSleepWatch::CSleepWatch(std::function<void(bool)> onChange) : m_onChange(std::move(onChange)) {}

CSleepWatch::~CSleepWatch() {
  Stop();
}

int CSleepWatch::Start(FILE* report) {
  if (m_bus) return 1;
  int r = sd_bus_open_system(&m_bus);
  if (r >= 0)
    r = sd_bus_match_signal(m_bus, &m_slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep",
                            OnPrepareForSleep, &m_onChange);
  if (r >= 0 && pipe2(m_stop, O_CLOEXEC) != 0) r = -errno;
  if (r < 0) {
    if (report) fprintf(report, "sleep watch: no system bus (%s)\n", strerror(-r));
    Stop();
    return 0;
  }
  m_thread = std::thread([this] { Run(); });
  return 1;
}

void CSleepWatch::Stop() {
  if (m_thread.joinable()) {
    char c = 0;
    while (write(m_stop[1], &c, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  for (int& fd : m_stop) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  m_slot = sd_bus_slot_unref(m_slot);
  m_bus = sd_bus_flush_close_unref(m_bus);
}

void CSleepWatch::Run() {
  for (;;) {
    int r;
    while ((r = sd_bus_process(m_bus, nullptr)) > 0) {
    }
    if (r < 0) return;  // the bus went away; sleep is no longer seen
    pollfd fds[2] = {{sd_bus_get_fd(m_bus), (short)sd_bus_get_events(m_bus), 0},
                     {m_stop[0], POLLIN, 0}};
    uint64_t usec = UINT64_MAX;
    sd_bus_get_timeout(m_bus, &usec);
    int timeout = -1;
    if (usec != UINT64_MAX) {
      // The time-out is an absolute point on the monotonic clock.
      timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      uint64_t now = (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
      timeout = usec > now ? (int)std::min<uint64_t>((usec - now + 999) / 1000, 60000) : 0;
    }
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}
