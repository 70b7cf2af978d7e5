// JPEG images through libjpeg (libjpeg-turbo), decoded straight into the
// rows of a 32-bit bitmap as R, G, B, 255.
//
// libjpeg reports errors by a jump back to the decode call; the decoder
// keeps every C++ object outside the jump's reach, so nothing is skipped.
// Sides must be 1..8192, checked before anything is allocated; CMYK and YCCK
// images give null. Truncated data decodes with the missing part grey (the
// library's own rule). No state between calls: any thread.
#pragma once

#include <stdint.h>

class CQVDibDC;
class CDIBDC32;

enum : int { JPEG_MAX_SIDE = 8192 };

// A new bitmap of the image size, or null.
CQVDibDC* DecodeJPEGToDIB(const uint8_t* data, uint32_t length);
// The bitmap in a new graphic-store item (one reference, id 0), or null.
CDIBDC32* LoadJPEGImage(const uint8_t* data, uint32_t length);
