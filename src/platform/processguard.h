// Keeping the programs' secrets out of core dumps and other users' reach.
//
// The programs hold controller passwords in memory. A non-dumpable process
// writes no core file, and its /proc entries (memory, environment) and
// ptrace are closed to everyone but root. The setting allow_core_dumps
// leaves the process dumpable for debugging.
#pragma once

// Makes the process non-dumpable unless `allowDumps`; the dumpable state
// afterwards (0 or 1), -1 when it cannot be read.
int GuardProcessMemory(int allowDumps);
