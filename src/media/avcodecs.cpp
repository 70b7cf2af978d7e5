#include "media/avcodecs.h"

#include <dlfcn.h>
#include <stdio.h>

extern "C" {
#include <libavutil/macros.h>
}

namespace {

// The versions the program was built against: libavformat brings the
// libavcodec it was built with, the one these headers describe.
constexpr const char* kFormatLibrary = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kCodecLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

bool Open(CAVCodecs* av) {
  void* format = dlopen(kFormatLibrary, RTLD_NOW | RTLD_LOCAL);
  void* codec = format ? dlopen(kCodecLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!format || !codec) {
    fprintf(stderr, "media: %s, no H.264 or media-file decoding\n", dlerror());
    return false;
  }
  // libavformat's handle reaches libavcodec's names too (its dependency);
  // the first missing name ends the look-up.
  bool complete = true;
#define OVRA_AVCODECS_LOOKUP(name)                                                    \
  if (complete) {                                                                     \
    void* entry = dlsym(format, #name);                                               \
    if (!entry) entry = dlsym(codec, #name);                                          \
    av->name = reinterpret_cast<decltype(av->name)>(entry);                           \
    if (!entry) {                                                                     \
      fprintf(stderr, "media: no %s in %s, no H.264 or media-file decoding\n", #name, \
              kFormatLibrary);                                                        \
      complete = false;                                                               \
    }                                                                                 \
  }
  OVRA_AVCODECS_FUNCTIONS(OVRA_AVCODECS_LOOKUP)
#undef OVRA_AVCODECS_LOOKUP
  return complete;
}

}  // namespace

const CAVCodecs* AVCodecs() {
  static CAVCodecs table;
  static const bool opened = Open(&table);
  return opened ? &table : nullptr;
}
