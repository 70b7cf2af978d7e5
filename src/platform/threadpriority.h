// The calling thread's scheduling priority.
#pragma once

// The calling thread runs behind the program's other threads (nice 10):
// work that may wait, such as decoding pictures that are not needed for the
// next frame. It still gets a share of a core that other programs keep
// busy, so the work ends on a loaded machine too. False when the system
// refused.
bool LowerThreadPriority();
