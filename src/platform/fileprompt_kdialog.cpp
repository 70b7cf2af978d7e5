// File panels through kdialog's --getsavefilename and --getopenfilename.
#include "platform/fileprompt.h"
#include "platform/folders.h"

std::vector<std::string> CKdialogPrompt::Arguments(const FilePromptRequest& request) const {
  // kdialog takes the start as a positional argument: always an absolute
  // path, so no name can read as an option.
  std::string start = request.folder.empty() ? HomeFolder() : request.folder;
  if (start.empty()) start = "/";
  if (request.save && !request.name.empty()) start = JoinPath(start, request.name);
  std::vector<std::string> argv = {m_program,
                                   request.save ? "--getsavefilename" : "--getopenfilename", start};
  if (!request.pattern.empty()) argv.push_back(request.pattern);
  return argv;
}

int CKdialogPrompt::Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) {
  return RunPathTool(Arguments(request), cancel, url);
}
