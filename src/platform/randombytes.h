// Unpredictable bytes from the kernel's generator (getrandom).
#pragma once

#include <stddef.h>

// Fills len bytes; 1 on success, 0 when the generator could not deliver
// them all (the buffer is then not to be used).
int RandomBytes(void* out, size_t len);
