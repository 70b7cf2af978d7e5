// A JPEG's picture size from its frame header (SOF0 or SOF1), without
// decoding anything.
#pragma once

#include <stdint.h>

// Walks the markers from the start; 1 with both sides in 1..8192, else 0
// (also when the data end before a frame header).
int ScanJPEGSize(const uint8_t* data, uint32_t length, uint32_t* width, uint32_t* height);
