// The platform's text services for the platform font server: fontconfig
// chooses the face for a family name (and, for characters it lacks, the first
// face of its sorted list that has them), HarfBuzz shapes, ICU finds line-break
// opportunities and FreeType rasterises grey coverage.
//
// Text passes as UTF-16 code units (a surrogate pair is one character);
// positions and clusters are unit indexes. Sizes are pixel heights; advances,
// offsets and metrics are unhinted, in pixels, in floating point.
//
// Threads: one process-wide set of faces and shaping objects, loaded at first
// use and kept to the end of the process. One lock guards all of it; every
// operation takes it for its whole run, so any thread may call any operation.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace textfaces {

struct Metrics {
  double ascent = 0;   // hhea ascender x size / units per em
  double descent = 0;  // -hhea descender x size / units per em (positive)
  double leading = 0;  // hhea line gap x size / units per em
};

struct Glyph {
  int face = 0;          // 0: the family's own face; others are fallbacks
  uint32_t glyph = 0;    // glyph index in that face
  uint32_t cluster = 0;  // first code unit of the character(s) it shows
  float advance = 0;     // pen advance in pixels
  float xOffset = 0;     // placement relative to the pen, y upwards
  float yOffset = 0;
};

struct Break {
  int position = 0;   // unit index where a new line may start
  bool hard = false;  // a required break (after a line feed)
};

// Whether a face was found for the family (fonts are installed).
bool Available(const std::string& family);

// The file fontconfig chose for the family; "" when none.
std::string FaceFile(const std::string& family);

// Metrics of the family's own face at the size. False without a face.
bool GetMetrics(const std::string& family, double size, Metrics* out);

// Shapes the units at the size. Characters the family's face lacks are
// shaped apart, in the first fallback face that has them; runs follow each
// other in text order (no bidirectional reordering) and are shaped in the
// text's context, so clusters are indexes into `units`.
void Shape(const std::string& family, const uint16_t* units, int count, double size,
           std::vector<Glyph>* out);

// Line-break opportunities of the text (ICU line rules), ascending, each
// position above 0; the end of the text is the last one.
void LineBreaks(const uint16_t* units, int count, std::vector<Break>* out);

// Draws shaped glyphs with grey anti-aliasing into an 8-bit coverage bitmap
// of `rows` rows of `stride` bytes, pen starting at (x, baseline) in pixels
// (y downwards). Coverage is composited "over" what is there; pixels outside
// the bitmap are dropped.
void Rasterise(const std::string& family, const Glyph* glyphs, int count, double size, double x,
               double baseline, uint8_t* pixels, int stride, int rows);

}  // namespace textfaces
