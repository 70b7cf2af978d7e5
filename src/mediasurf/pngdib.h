// PNG pictures for render objects: the picture decoded by the graphics
// loader (premultiplied when it has an alpha channel, else opaque) handed
// to a render object.
#pragma once

#include <stdint.h>

class CRenderObject;

// Data without the PNG signature, or that do not decode, give null and
// leave `object` as it was. With an object the bitmap goes to it
// (SetDIB) and it is returned; without one a new RGB render object from
// the render-object factory takes it (one reference, the caller's).
CRenderObject* LoadPNGToDIB(const uint8_t* data, uint32_t length, CRenderObject* object);
// The bitmap alone (null as above), for a render object later.
class CQVDibDC;
CQVDibDC* DecodePNGToDIB(const uint8_t* data, uint32_t length);
