// Which program this process is. The configurator and the viewer share
// every component; the few places where the viewer behaves differently
// (login messages, version alert, text measure, GIF keying, input rules,
// the launcher's login type) ask here. Each program's main sets it before
// anything else runs; until then the process is the configurator.
#pragma once

enum ProgramKind { PROGRAM_CONFIGURATOR = 0, PROGRAM_VIEWER = 1 };

void SetProgramKind(ProgramKind kind);
ProgramKind GetProgramKind();
inline bool IsViewerProgram() {
  return GetProgramKind() == PROGRAM_VIEWER;
}

// Sets a kind for a scope and restores the previous one (tests run both
// programs' rules in one process).
class CProgramKindScope {
 public:
  explicit CProgramKindScope(ProgramKind kind) : m_previous(GetProgramKind()) {
    SetProgramKind(kind);
  }
  ~CProgramKindScope() { SetProgramKind(m_previous); }
  CProgramKindScope(const CProgramKindScope&) = delete;
  CProgramKindScope& operator=(const CProgramKindScope&) = delete;

 private:
  ProgramKind m_previous;
};
