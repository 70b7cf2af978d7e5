// Helpers of the benches that drive the programs themselves: the machine's
// load for the output, the median of the runs, surfwire.py's frames and a
// private X server.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/child_process.h"

// The one-minute load average, 0 when unreadable.
inline double LoadAverage() {
  double load = 0;
  FILE* f = fopen("/proc/loadavg", "re");
  if (f) {
    if (fscanf(f, "%lf", &load) != 1) load = 0;
    fclose(f);
  }
  return load;
}

// The middle value (the mean of the middle two of an even count), 0 for none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The hex of surfwire.py's expressions, one line each ("" where it failed).
inline std::vector<std::string> SurfwireFrames(const std::vector<std::string>& expressions,
                                               unsigned waitMs) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(OVRA_SOURCE_DIR) + "/tests/peers/surfwire.py"};
  argv.insert(argv.end(), expressions.begin(), expressions.end());
  CChildProcess p;
  std::vector<std::string> hex;
  if (!p.Start(argv)) return hex;
  for (size_t i = 0; i < expressions.size(); i++) hex.push_back(p.ReadLine(waitMs));
  p.Stop(waitMs);
  return hex;
}

// A private Xvfb server of 1280x800 on a free display: its name (":N"), or
// "" (with a line on standard error) when it did not start.
inline std::string StartXvfb(CChildProcess* xvfb) {
  if (!xvfb->Start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten",
                    "tcp", "-noreset"})) {
    fprintf(stderr, "no Xvfb\n");
    return "";
  }
  std::string n = xvfb->ReadLine(20000);
  if (n.empty()) fprintf(stderr, "Xvfb did not start\n");
  return n.empty() ? "" : ":" + n;
}

// The test controller (controller.py, password "pw", session 7) on a free
// loopback port: that port, or "" when it did not start within ms.
inline std::string StartTestController(CChildProcess* ctl, unsigned ms) {
  if (!ctl->StartPeer("controller.py", {"--port", "0", "--password", "pw", "--session-id", "7"}))
    return "";
  const std::string listen = ctl->WaitFor("LISTEN ", ms);
  return listen.size() > 7 ? listen.substr(7) : "";
}

// The command that starts a configurator build on the display with a
// private home, logging in to the test controller at port and tracing its
// swaps; `extra` goes before the program (more environment).
inline std::vector<std::string> ConfiguratorCommand(const std::string& program,
                                                    const std::string& display,
                                                    const std::string& home,
                                                    const std::string& port,
                                                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cmd = {"/usr/bin/env",
                                  "DISPLAY=" + display,
                                  "HOME=" + home,
                                  "XDG_CONFIG_HOME=" + home + "/config",
                                  "XDG_CACHE_HOME=" + home + "/cache",
                                  "XDG_DATA_HOME=" + home + "/data",
                                  "OVRA_CONTROLLER_PORT=" + port,
                                  "OVRA_TRACE_FRAMES=1"};
  cmd.insert(cmd.end(), extra.begin(), extra.end());
  cmd.insert(cmd.end(), {program, "-systemid=127.0.0.1", "-password=pw"});
  return cmd;
}
