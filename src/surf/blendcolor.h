// Byte-wise mix of two 32-bit colours, shared by the widgets that cross-fade
// between colour records (round buttons, drag surfaces).
#pragma once

#include <stdint.h>

// Each of the four bytes becomes (to x weight + from x (32 - weight)) / 32.
// The weight is in 32nds; values outside 0..32 are taken as the nearer end,
// since an animation level may overshoot and the lane arithmetic would
// otherwise carry between bytes.
uint32_t BlendColor32(uint32_t from, uint32_t to, int32_t weight);
