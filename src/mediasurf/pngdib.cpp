#include "mediasurf/pngdib.h"

#include <cstring>

#include "gl/renderobject.h"
#include "graphics/alphadib.h"
#include "graphics/pngload.h"
#include "mediasurf/videorender.h"

CQVDibDC* DecodePNGToDIB(const uint8_t* data, uint32_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data || length < 8 || memcmp(data, kSignature, 8) != 0) return nullptr;
  return LoadPNG(data, length, 0);
}

CRenderObject* LoadPNGToDIB(const uint8_t* data, uint32_t length, CRenderObject* object) {
  CQVDibDC* dib = DecodePNGToDIB(data, length);
  if (!dib) return nullptr;
  if (!object) object = GetVideoRenderFactory()->MakeRGB();
  object->SetDIB(dib);
  return object;
}
