// File panels through zenity's --file-selection.
#include "platform/fileprompt.h"

std::vector<std::string> CZenityPrompt::Arguments(const FilePromptRequest& request) const {
  std::vector<std::string> argv = {m_program, "--file-selection"};
  if (request.save) {
    argv.push_back("--save");
    argv.push_back("--confirm-overwrite");
  }
  // A folder alone ends with "/" so that zenity opens it rather than
  // preselecting a file of that name.
  if (!request.folder.empty()) {
    std::string start = request.folder;
    if (start.back() != '/') start += '/';
    if (request.save) start += request.name;
    argv.push_back("--filename=" + start);
  }
  if (!request.pattern.empty()) argv.push_back("--file-filter=" + request.pattern);
  return argv;
}

int CZenityPrompt::Run(const FilePromptRequest& request, CPromptCancel* cancel, std::string* url) {
  return RunPathTool(Arguments(request), cancel, url);
}
