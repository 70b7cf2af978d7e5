// File panels for the controller's save and open requests.
//
// One small interface with a back end per desktop tool: zenity
// (fileprompt_zenity.cpp), kdialog (fileprompt_kdialog.cpp), the desktop's
// choice of the two (CDesktopFilePrompt) and scripted answers for tests
// (fileprompt_scripted.cpp). A panel is a program started without a shell
// (posix_spawn with an argument vector) in a process group of its own, on the
// calling thread, which waits for its answer; that thread must never be the
// main thread. A CPromptCancel ends the panels running under it (the whole
// group is killed; each waiting call reaps its own program) and refuses new
// ones until it is reset.
//
// The answer is the chosen file as a "file://" URL whose path is
// percent-encoded (FileURLFromPath), the form the engine decodes.
//
// Locking: CPromptCancel guards its fields with its own lock; back ends keep
// no state between calls and may run on several threads at once.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

struct FilePromptRequest {
  int save = 0;         // 1: a save panel, 0: an open panel
  std::string folder;   // where the panel opens ("" the tool's default)
  std::string name;     // save: the suggested file name (one component), may be ""
  std::string pattern;  // "*.ext" shows only those files; "" shows every file
};

// Ends running panels from any thread.
class CPromptCancel {
 public:
  CPromptCancel();
  ~CPromptCancel();
  CPromptCancel(const CPromptCancel&) = delete;
  CPromptCancel& operator=(const CPromptCancel&) = delete;

  // Kills every panel program started under this object and refuses new
  // ones until Reset.
  void Cancel();
  // Panels may start again.
  void Reset();
  bool IsCancelled();

  // For back ends: starts argv[0] (searched in PATH) without a shell, its
  // standard output into *output (at most kMaxOutput bytes), standard input
  // from /dev/null, and waits for it. Its exit status (0-255), or -1 when it
  // could not start, was cancelled, was killed or wrote too much.
  int RunProgram(const std::vector<std::string>& argv, std::string* output);

  static constexpr size_t kMaxOutput = 65536;

 private:
  // Under m_lock: registers a started group; false when cancelled.
  std::mutex m_lock;
  bool m_cancelled = false;  // m_lock
  std::set<pid_t> m_groups;  // m_lock: started and not yet forgotten
  // Readable while cancelled: wakes every waiting call at once.
  int m_wake[2] = {-1, -1};
};

class CFilePrompt {
 public:
  virtual ~CFilePrompt() {}
  // Runs one panel and waits for the user. 1 with *url set to the chosen
  // file's URL; 0 when the user cancelled, the panel was ended through
  // `cancel` or no panel could be shown.
  virtual int Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) = 0;
  // Short name for reports ("zenity", "kdialog"...).
  virtual const char* Name() const = 0;

 protected:
  // Runs a tool that prints the chosen path and exits 0, or exits non-zero
  // when the user cancelled; *url changes only on a usable answer.
  static int RunPathTool(const std::vector<std::string>& argv, CPromptCancel* cancel,
                         std::string* url);
};

// zenity's --file-selection; `program` is the command searched in PATH.
class CZenityPrompt : public CFilePrompt {
 public:
  explicit CZenityPrompt(const char* program = "zenity") : m_program(program) {}
  int Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) override;
  const char* Name() const override { return "zenity"; }
  // The argument vector of one panel (argv[0] first).
  std::vector<std::string> Arguments(const FilePromptRequest& request) const;

 private:
  std::string m_program;
};

// kdialog's --getsavefilename and --getopenfilename.
class CKdialogPrompt : public CFilePrompt {
 public:
  explicit CKdialogPrompt(const char* program = "kdialog") : m_program(program) {}
  int Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) override;
  const char* Name() const override { return "kdialog"; }
  std::vector<std::string> Arguments(const FilePromptRequest& request) const;

 private:
  std::string m_program;
};

// zenity when PATH holds it at the time of the call, else kdialog, else no
// panel (0, with a line on standard output).
class CDesktopFilePrompt : public CFilePrompt {
 public:
  int Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) override;
  const char* Name() const override { return "desktop"; }
};

// Answers from a script, for tests: each Run takes the next answer (none
// left: cancelled). An answer with `wait` blocks until the cancel object
// ends it (answer 0).
class CScriptedFilePrompt : public CFilePrompt {
 public:
  struct Answer {
    int result = 0;
    std::string url;
    bool wait = false;
  };
  void Push(const Answer& answer);
  int Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) override;
  const char* Name() const override { return "scripted"; }
  std::vector<FilePromptRequest> Requests();

 private:
  std::mutex m_lock;
  std::vector<Answer> m_answers;          // m_lock
  std::vector<FilePromptRequest> m_seen;  // m_lock
};

// "file://" and the path with every byte outside A-Z a-z 0-9 - . _ ~ /
// written as %XX.
std::string FileURLFromPath(const std::string& path);
// The panel answer of a tool that prints the chosen path and a line end:
// the URL of that path; "" when the output names no absolute path.
std::string FileURLFromToolOutput(const std::string& output);
// The first entry of PATH that holds an executable `program`; "".
std::string FindInPath(const std::string& program);

// The panels in use (the desktop's unless one was installed); null restores
// them.
void SetFilePrompt(CFilePrompt* prompt);
CFilePrompt* GetFilePrompt();
