// A helper program run by a test (a Python peer or proxy) with its standard
// input and output on pipes, read line by line with a time-out so that a test
// never hangs on it. Not shared between threads.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The blank-separated words of a peer's event line.
std::vector<std::string> SplitWords(const std::string& line);

class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts argv[0] with the arguments; 1 when it runs.
  int Start(const std::vector<std::string>& argv);
  // Starts tests/peers/<script> of the source tree under /usr/bin/python3,
  // itself started by the launcher command when one is given.
  int StartPeer(const std::string& script, const std::vector<std::string>& args = {},
                const std::vector<std::string>& launcher = {});
  // The next output line (without its line end) within ms; "" on time-out or
  // end of output.
  std::string ReadLine(unsigned int ms);
  // The first line that starts with prefix within ms (other lines are
  // skipped and kept in Seen()); "" when none came.
  std::string WaitFor(const std::string& prefix, unsigned int ms);
  int WriteLine(const std::string& line);
  // True once its output has ended and every line of it was read.
  bool OutputEnded() const { return m_out < 0 && m_buffer.empty(); }
  // Sends "sync <n>" (a new n each time) and collects the lines before the
  // peer's "SYNC <n>" in lines; 0 when no answer came within ms of a line.
  int Sync(std::vector<std::string>* lines, unsigned int ms);
  // Closes its input (the helpers end on that) and reaps it, killing it when
  // it has not ended within ms. Its exit status, or -1.
  int Stop(unsigned int ms);
  const std::vector<std::string>& Seen() const { return m_seen; }
  // The process id while it runs (-1 otherwise).
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_buffer;
  std::vector<std::string> m_seen;
  int m_syncs = 0;
};
