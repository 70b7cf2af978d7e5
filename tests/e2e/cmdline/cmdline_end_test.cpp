// How a command-line start of either program ends, as whoever started it
// sees it: the exit status and one line on standard error naming the
// reason. Each row is one program start; the rows run side by side on one
// Xvfb server, each against a controller.py of its own or none.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/common/programtest.h"

namespace {

using e2e::kWaitMs;

// What stands at the controller's port for a row.
enum Peer {
  NO_PEER,     // a port bound but not listening: connects are refused
  REFUSING,    // controller.py whose password the program does not give
  HANGING_UP,  // controller.py that starts the session, then closes its side
  // relay_sim.py's controller, registered as "Home" and reached by name
  // through its relay (reliable UDP), that starts the session and ends
  // the link with BYE
  RELAY_BYE,
};

struct Row {
  const char* name;
  const char* program;  // OVRA_CONFIGURATOR or OVRA_VIEWER
  Peer peer;
  std::vector<std::string> args;
  int status;
  // The lines on standard error that name the program (or give its usage),
  // in order; "{port}" stands for the controller's port.
  std::vector<std::string> lines;
};

// Passwords on the command lines below; none may reach standard error.
const char kRight[] = "Richtig17", kWrong[] = "Falsch99", kStray[] = "Geheim7";

const char kUsage[] =
    "usage: configurator -systemid=<system> [-password=<password>] [-userid=<user>] "
    "[-access=<access>]";

std::vector<Row> Rows() {
  const std::string wrong = std::string("-password=") + kWrong;
  return {
      {"wrong password", OVRA_CONFIGURATOR, REFUSING, {"-systemid=127.0.0.1", wrong}, 1,
       {"configurator: login to 127.0.0.1:{port} refused"}},
      {"nothing listening, unknown arguments", OVRA_VIEWER, NO_PEER,
       {"--fullscreen", "-systemid=127.0.0.1", wrong, std::string("--password=") + kStray,
        "-password", kStray},
       1,
       {"viewer: ignoring argument \"--fullscreen\"",
        "viewer: ignoring argument \"--password=...\"", "viewer: ignoring argument \"-password\"",
        "viewer: ignoring argument 6", "viewer: connection to 127.0.0.1:{port} refused"}},
      // No relay_host and no server list: only local discovery is asked.
      {"unknown name, no relay", OVRA_CONFIGURATOR, NO_PEER, {"-systemid=Nirgendwo", wrong}, 1,
       {"configurator: no controller named \"Nirgendwo\" answered (No relay service "
        "configured)"}},
      {"viewer: unknown name, no relay", OVRA_VIEWER, NO_PEER, {"-systemid=Nirgendwo", wrong}, 1,
       {"viewer: no controller named \"Nirgendwo\" answered (No relay service configured)"}},
      {"configurator's relayed controller says BYE", OVRA_CONFIGURATOR, RELAY_BYE,
       {"-systemid=Home", std::string("-password=") + kRight}, 0,
       {"configurator: link to \"Home\" through the relay service closed by the controller"}},
      {"configurator's controller hangs up", OVRA_CONFIGURATOR, HANGING_UP,
       {"-systemid=127.0.0.1", std::string("-password=") + kRight}, 0,
       {"configurator: link to 127.0.0.1:{port} closed by the controller"}},
      {"viewer's controller hangs up", OVRA_VIEWER, HANGING_UP,
       {"-systemid=127.0.0.1", std::string("-password=") + kRight}, 0,
       {"viewer: link to 127.0.0.1:{port} closed by the controller"}},
      {"no arguments", OVRA_CONFIGURATOR, NO_PEER, {}, 255, {kUsage}},
      {"--help", OVRA_CONFIGURATOR, NO_PEER, {"--help"}, 255, {kUsage}},
  };
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A loopback socket of the type, bound to a free port and never answering;
// its port.
int BindSilent(int type, int* fd) {
  *fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  if (*fd < 0 || bind(*fd, (sockaddr*)&sa, sizeof sa) != 0 ||
      getsockname(*fd, (sockaddr*)&sa, &length) != 0)
    return 0;
  return ntohs(sa.sin_port);
}

class CommandLineEndTest : public e2e::CProgramTest {
 protected:
  void TearDown() override {
    for (int fd : m_silent)
      if (fd >= 0) close(fd);
    e2e::CProgramTest::TearDown();
  }
  int Silent(int type) {
    m_silent.push_back(-1);
    return BindSilent(type, &m_silent.back());
  }

  std::vector<int> m_silent;
};

TEST_F(CommandLineEndTest, ExitStatusAndTheReasonOnStandardError) {
  const std::vector<Row> rows = Rows();
  // Discovery asks on loopback where nothing answers.
  const int discovery = Silent(SOCK_DGRAM);
  ASSERT_NE(discovery, 0);
  struct Run {
    std::unique_ptr<CChildProcess> ctl, app;
    int port = 0;
    std::string err;
  };
  std::vector<Run> runs(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    Run& run = runs[i];
    std::string cache;  // the row's own cache folder when it has a relay
    if (row.peer == NO_PEER) {
      run.port = Silent(SOCK_STREAM);
      ASSERT_NE(run.port, 0);
    } else if (row.peer == RELAY_BYE) {
      run.port = Silent(SOCK_STREAM);
      run.ctl = std::make_unique<CChildProcess>();
      std::vector<std::string> args = {"--servers", "127.0.0.1,127.0.0.1", "--name", "Home",
                                       "--password", kRight, "--session-id", "7"};
      if (row.program == std::string(OVRA_VIEWER)) args.push_back("--viewer");
      ASSERT_TRUE(run.ctl->StartPeer("relay_sim.py", args));
      std::string list;
      for (int n = 0; n < 2; n++) {
        std::vector<std::string> server = SplitWords(run.ctl->WaitFor("SERVER ", kWaitMs));
        ASSERT_EQ(server.size(), 5u) << row.name;
        list += "relay" + server[1] + "," + server[2] + "," + server[3] + "\n";
      }
      ASSERT_NE(run.ctl->WaitFor("CHECKSUM ", kWaitMs), "");
      cache = m_tmp.File("cache-" + std::to_string(i));
      mkdir(cache.c_str(), 0700);
      mkdir((cache + "/ovra").c_str(), 0700);
      std::ofstream(cache + "/ovra/servers.txt") << list;
    } else {
      run.ctl = std::make_unique<CChildProcess>();
      std::vector<std::string> args = {"--port", "0", "--password", kRight, "--session-id", "7"};
      if (row.program == std::string(OVRA_VIEWER)) args.push_back("--viewer");
      ASSERT_TRUE(run.ctl->StartPeer("controller.py", args));
      std::string listen = run.ctl->WaitFor("LISTEN ", kWaitMs);
      ASSERT_NE(listen, "") << row.name;
      run.port = atoi(listen.c_str() + 7);
    }
    // Standard output and error into files: the test reads the error, and
    // nothing waits for a reader of the output.
    run.err = m_tmp.File("stderr-" + std::to_string(i));
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >'" + run.err + ".out' 2>'" +
                                                          run.err + "'",
                                     "sh", "/usr/bin/env"};
    for (const std::string& e : BaseEnv()) argv.push_back(e);
    argv.push_back("OVRA_CONTROLLER_PORT=" + std::to_string(run.port));
    argv.push_back("OVRA_DISCOVERY_PORT=" + std::to_string(discovery));
    if (!cache.empty()) argv.push_back("XDG_CACHE_HOME=" + cache);
    argv.push_back(row.program);
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    run.app = std::make_unique<CChildProcess>();
    ASSERT_TRUE(run.app->Start(argv)) << row.name;
  }
  // The controllers that hang up do so once the session has started.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].peer != HANGING_UP && rows[i].peer != RELAY_BYE) continue;
    const char* start = rows[i].program == std::string(OVRA_VIEWER) ? "VSESSION " : "SESSION ";
    ASSERT_NE(runs[i].ctl->WaitFor(start, kWaitMs), "") << rows[i].name;
    ASSERT_TRUE(runs[i].ctl->WriteLine(rows[i].peer == RELAY_BYE ? "close" : "shutdown"));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(runs[i].app->Stop(kWaitMs), row.status);
    const std::string err = testref::ReadWholeFile(runs[i].err);
    std::vector<std::string> told, want;
    size_t from = 0;
    for (size_t end; (end = err.find('\n', from)) != std::string::npos; from = end + 1) {
      std::string line = err.substr(from, end - from);
      if (line.rfind("configurator: ", 0) == 0 || line.rfind("viewer: ", 0) == 0 ||
          line.rfind("usage: ", 0) == 0)
        told.push_back(line);
    }
    for (const std::string& line : row.lines)
      want.push_back(Replace(line, "{port}", std::to_string(runs[i].port)));
    EXPECT_EQ(told, want) << err;
    for (const char* secret : {kRight, kWrong, kStray})
      EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    if (runs[i].ctl) runs[i].ctl->Stop(kWaitMs);
  }
}

}  // namespace
