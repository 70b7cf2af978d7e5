// A stand-in for the desktop's file-panel programs (zenity, kdialog): a
// shell script named like the program in a folder that the test puts first
// in PATH. Each run appends its arguments to "<name>.args" (one per line,
// then a line "--end"), writes its process id to "<name>.pid" and does what
// "<name>.mode" says: "answer" prints "<name>.answer" and exits 0, "cancel"
// exits 1, "sleep" becomes a long sleep in the same process, so that only
// a kill ends it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testref {

class CFakePanel {
 public:
  CFakePanel(const std::string& dir, const std::string& name) : m_dir(dir), m_name(name) {
    std::ofstream(File("")) << "#!/bin/sh\n"
                               "f=\"$0\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$f.args\"; done\n"
                               "printf -- '--end\\n' >> \"$f.args\"\n"
                               "echo $$ > \"$f.pid\"\n"
                               "case $(cat \"$f.mode\") in\n"
                               "  answer) cat \"$f.answer\"; exit 0 ;;\n"
                               "  sleep) exec sleep 600 ;;\n"
                               "  *) exit 1 ;;\n"
                               "esac\n";
    chmod(File("").c_str(), 0755);
    Cancel();
  }
  // The next runs print path and a line end.
  void Answer(const std::string& path) {
    std::ofstream(File(".answer")) << path << "\n";
    SetMode("answer");
  }
  void Cancel() { SetMode("cancel"); }
  void Sleep() { SetMode("sleep"); }
  // The arguments of every run so far (argv[0] left out).
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(File(".args"));
    std::vector<std::string> run;
    for (std::string line; std::getline(in, line);) {
      if (line == "--end") {
        runs.push_back(run);
        run.clear();
      } else {
        run.push_back(line);
      }
    }
    return runs;
  }
  // The process id of the last run (0 before any).
  int LastPid() const {
    std::ifstream in(File(".pid"));
    int pid = 0;
    in >> pid;
    return pid;
  }
  std::string Program() const { return File(""); }

 private:
  void SetMode(const char* mode) { std::ofstream(File(".mode")) << mode << "\n"; }
  std::string File(const std::string& suffix) const { return m_dir + "/" + m_name + suffix; }

  std::string m_dir;
  std::string m_name;
};

}  // namespace testref
