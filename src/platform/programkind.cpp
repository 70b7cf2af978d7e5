#include "platform/programkind.h"

#include <atomic>

namespace {
std::atomic<int> g_kind{PROGRAM_CONFIGURATOR};
}  // namespace

void SetProgramKind(ProgramKind kind) {
  g_kind.store((int)kind, std::memory_order_release);
}

ProgramKind GetProgramKind() {
  return (ProgramKind)g_kind.load(std::memory_order_acquire);
}
