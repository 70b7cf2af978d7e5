// Scripted file panels for tests: no program runs.
#include "platform/fileprompt.h"

void CScriptedFilePrompt::Push(const Answer& answer) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_answers.push_back(answer);
}

std::vector<FilePromptRequest> CScriptedFilePrompt::Requests() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_seen;
}

int CScriptedFilePrompt::Run(const FilePromptRequest& request, CPromptCancel* cancel,
                             std::string* url) {
  Answer answer;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_seen.push_back(request);
    if (m_answers.empty()) return 0;
    answer = m_answers.front();
    m_answers.erase(m_answers.begin());
  }
  if (cancel->IsCancelled()) return 0;
  if (answer.wait) {
    // A panel the user never answers: a program that waits, ended by the
    // cancel as a real panel is.
    std::string ignored;
    cancel->RunProgram({"sleep", "3600"}, &ignored);
    return 0;
  }
  if (answer.result) *url = answer.url;
  return answer.result;
}
