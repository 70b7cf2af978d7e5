// The calling thread's scheduling class.
#pragma once

// The calling thread runs only when no other thread wants a core (Linux
// SCHED_IDLE): work that may wait, such as decoding pictures that are not
// needed for the next frame. False when the system refused.
bool RunThreadWhenIdle();
