// File panels through kdialog's --getsavefilename and --getopenfilename.
#include "platform/fileprompt.h"
#include "platform/folders.h"

namespace {

// Where a panel opens: the request's folder, else the home folder, else the
// root. Each is built once rather than an empty string overwritten, which
// GCC 12 misreads as an overlapping copy of absurd length (-Wrestrict).
std::string StartFolder(const FilePromptRequest& request) {
  if (!request.folder.empty()) return request.folder;
  std::string home = HomeFolder();
  if (!home.empty()) return home;
  return "/";
}

}  // namespace

std::vector<std::string> CKdialogPrompt::Arguments(const FilePromptRequest& request) const {
  // kdialog takes the start as a positional argument: always an absolute
  // path, so no name can read as an option.
  std::string start = StartFolder(request);
  if (request.save && !request.name.empty()) start = JoinPath(start, request.name);
  std::vector<std::string> argv = {m_program,
                                   request.save ? "--getsavefilename" : "--getopenfilename", start};
  if (!request.pattern.empty()) argv.push_back(request.pattern);
  return argv;
}

int CKdialogPrompt::Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) {
  return RunPathTool(Arguments(request), cancel, url);
}
