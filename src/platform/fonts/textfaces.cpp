#include "platform/fonts/textfaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <harfbuzz/hb.h>
#include <math.h>
#include <string.h>
#include <unicode/ubrk.h>

#include <map>
#include <memory>
#include <mutex>

namespace textfaces {
namespace {

// One loaded face: HarfBuzz shapes it in font units, FreeType draws it.
struct Face {
  std::string file;
  int index = 0;
  hb_font_t* font = nullptr;
  FT_Face ft = nullptr;
  double unitsPerEm = 1000;
  double ascender = 0, descender = 0, lineGap = 0;  // hhea, font units
  long ftCharSize = -1;                             // size FreeType was last set to (26.6)
};

// A family as fontconfig resolves it: its own face, then the sorted list
// that fallback faces come from, loaded only when a character needs them.
struct Family {
  int primary = -1;                     // index into State::faces, -1: no face
  FcFontSet* sorted = nullptr;          // kept for the process's life
  std::map<uint32_t, int> fallbackFor;  // code point -> face index (or primary)
};

struct GlyphKey {
  int face;
  uint32_t glyph;
  long charSize;
  int phase;
  bool operator<(const GlyphKey& o) const {
    if (face != o.face) return face < o.face;
    if (glyph != o.glyph) return glyph < o.glyph;
    if (charSize != o.charSize) return charSize < o.charSize;
    return phase < o.phase;
  }
};

// A rendered glyph at one size and one quarter-pixel phase of its position.
struct GlyphImage {
  int left = 0, top = 0;  // bitmap origin relative to the whole-pixel position
  int width = 0, rows = 0;
  std::vector<uint8_t> pixels;
};

struct State {
  std::mutex lock;
  FT_Library ftLibrary = nullptr;
  std::vector<std::unique_ptr<Face>> faces;
  std::map<std::string, Family> families;
  hb_buffer_t* buffer = nullptr;
  UBreakIterator* lineBreaker = nullptr;
  std::map<GlyphKey, GlyphImage> glyphs;  // rendered glyphs, bounded
};

// Never destroyed: faces are kept for every later instance of the servers,
// and threads may still measure while static destructors run.
State& Shared() {
  static State* state = new State;
  return *state;
}

int16_t ReadI16(const char* p) {
  return (int16_t)(((uint8_t)p[0] << 8) | (uint8_t)p[1]);
}

// Loads (once) the face at file/index; -1 when it cannot be read.
int LoadFace(State& s, const std::string& file, int index) {
  for (size_t i = 0; i < s.faces.size(); i++)
    if (s.faces[i]->file == file && s.faces[i]->index == index) return (int)i;
  if (!s.ftLibrary && FT_Init_FreeType(&s.ftLibrary) != 0) {
    s.ftLibrary = nullptr;
    return -1;
  }
  FT_Face ft = nullptr;
  if (FT_New_Face(s.ftLibrary, file.c_str(), index, &ft) != 0) return -1;
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* hbFace = hb_face_create(blob, (unsigned)index);
  hb_blob_destroy(blob);
  auto face = std::make_unique<Face>();
  face->file = file;
  face->index = index;
  face->ft = ft;
  face->unitsPerEm = hb_face_get_upem(hbFace);
  if (face->unitsPerEm <= 0) face->unitsPerEm = 1000;
  // The line metrics are the hhea table's, as the platform's text layout
  // reports them.
  hb_blob_t* hhea = hb_face_reference_table(hbFace, HB_TAG('h', 'h', 'e', 'a'));
  unsigned len = 0;
  const char* data = hb_blob_get_data(hhea, &len);
  if (data && len >= 10) {
    face->ascender = ReadI16(data + 4);
    face->descender = ReadI16(data + 6);
    face->lineGap = ReadI16(data + 8);
  } else {
    face->ascender = ft->ascender;
    face->descender = ft->descender;
    face->lineGap = ft->height - ft->ascender + ft->descender;
  }
  hb_blob_destroy(hhea);
  face->font = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  hb_font_make_immutable(face->font);
  s.faces.push_back(std::move(face));
  return (int)s.faces.size() - 1;
}

bool PatternFile(FcPattern* p, std::string* file, int* index) {
  FcChar8* f = nullptr;
  if (FcPatternGetString(p, FC_FILE, 0, &f) != FcResultMatch || !f) return false;
  *file = (const char*)f;
  *index = 0;
  FcPatternGetInteger(p, FC_INDEX, 0, index);
  return true;
}

Family& GetFamily(State& s, const std::string& name) {
  auto it = s.families.find(name);
  if (it != s.families.end()) return it->second;
  Family& fam = s.families[name];
  if (!FcInit()) return fam;
  FcPattern* pattern = FcNameParse((const FcChar8*)name.c_str());
  if (!pattern) return fam;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  int index = 0;
  if (match && PatternFile(match, &file, &index)) fam.primary = LoadFace(s, file, index);
  if (match) FcPatternDestroy(match);
  fam.sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return fam;
}

bool HasGlyph(const Face& face, uint32_t cp) {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(face.font, cp, &g) && g != 0;
}

// The face that shows the code point: the family's own when it has it (and
// always for controls and spaces), else the first sorted face that has it,
// else the family's own (its missing-glyph box).
int FaceFor(State& s, Family& fam, uint32_t cp) {
  if (cp <= 0x20 || HasGlyph(*s.faces[fam.primary], cp)) return fam.primary;
  auto it = fam.fallbackFor.find(cp);
  if (it != fam.fallbackFor.end()) return it->second;
  int found = fam.primary;
  for (int i = 0; fam.sorted && i < fam.sorted->nfont; i++) {
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(fam.sorted->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch ||
        !FcCharSetHasChar(cs, cp))
      continue;
    std::string file;
    int index = 0;
    if (!PatternFile(fam.sorted->fonts[i], &file, &index)) continue;
    int f = LoadFace(s, file, index);
    if (f >= 0 && HasGlyph(*s.faces[f], cp)) {
      found = f;
      break;
    }
  }
  // Texts come from the controller: the remembered choices stay bounded.
  if (fam.fallbackFor.size() >= 4096) fam.fallbackFor.clear();
  fam.fallbackFor[cp] = found;
  return found;
}

// Decodes one character at units[i]; a surrogate pair is one character.
uint32_t NextChar(const uint16_t* units, int count, int* i) {
  uint32_t c = units[*i];
  (*i)++;
  if (c >= 0xD800 && c <= 0xDBFF && *i < count && units[*i] >= 0xDC00 && units[*i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (units[*i] - 0xDC00);
    (*i)++;
  }
  return c;
}

void SetFTSize(Face& face, double size) {
  long charSize = lround(size * 64);
  if (charSize < 1) charSize = 1;
  if (face.ftCharSize != charSize) {
    FT_Set_Char_Size(face.ft, 0, charSize, 72, 72);
    face.ftCharSize = charSize;
  }
}

GlyphImage RenderGlyph(Face& face, uint32_t glyph, int phaseX, int phaseY) {
  GlyphImage img;
  if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return img;
  FT_GlyphSlot slot = face.ft->glyph;
  // The phase moves the outline, so glyphs sit within a quarter pixel of
  // where the shaper put them rather than on whole pixels.
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Translate(&slot->outline, phaseX * 16, -phaseY * 16);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return img;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return img;
  img.left = slot->bitmap_left;
  img.top = slot->bitmap_top;
  img.width = (int)bm.width;
  img.rows = (int)bm.rows;
  img.pixels.resize((size_t)img.width * img.rows);
  for (int r = 0; r < img.rows; r++)
    memcpy(img.pixels.data() + (size_t)r * img.width, bm.buffer + (long)r * bm.pitch, img.width);
  return img;
}

const GlyphImage& CachedGlyph(State& s, int faceIndex, uint32_t glyph, int phaseX, int phaseY) {
  Face& face = *s.faces[faceIndex];
  GlyphKey key{faceIndex, glyph, face.ftCharSize, phaseX * 4 + phaseY};
  auto it = s.glyphs.find(key);
  if (it != s.glyphs.end()) return it->second;
  // Bounded: a text of many sizes and scripts starts the cache afresh.
  if (s.glyphs.size() >= 4096) s.glyphs.clear();
  return s.glyphs.emplace(key, RenderGlyph(face, glyph, phaseX, phaseY)).first->second;
}

// Composites one glyph "over" the coverage at (px, py), y downwards.
void DrawGlyph(State& s, int faceIndex, uint32_t glyph, double px, double py, uint8_t* pixels,
               int stride, int rows) {
  double qx = floor(px * 4 + 0.5), qy = floor(py * 4 + 0.5);
  double ix = floor(qx / 4), iy = floor(qy / 4);
  const GlyphImage& img = CachedGlyph(s, faceIndex, glyph, (int)(qx - ix * 4), (int)(qy - iy * 4));
  long left = (long)ix + img.left;
  long top = (long)iy - img.top;
  for (int r = 0; r < img.rows; r++) {
    long y = top + r;
    if (y < 0 || y >= rows) continue;
    const uint8_t* src = img.pixels.data() + (size_t)r * img.width;
    uint8_t* dst = pixels + y * (long)stride;
    long x0 = left < 0 ? -left : 0;
    long x1 = img.width;
    if (left + x1 > stride) x1 = stride - left;
    for (long c = x0; c < x1; c++) {
      unsigned a = src[c];
      if (!a) continue;
      uint8_t& d = dst[left + c];
      d = (uint8_t)(a + (d * (255 - a) + 127) / 255);
    }
  }
}

}  // namespace

bool Available(const std::string& family) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return GetFamily(s, family).primary >= 0;
}

std::string FaceFile(const std::string& family) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Family& fam = GetFamily(s, family);
  return fam.primary >= 0 ? s.faces[fam.primary]->file : std::string();
}

bool GetMetrics(const std::string& family, double size, Metrics* out) {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Family& fam = GetFamily(s, family);
  if (fam.primary < 0) return false;
  const Face& f = *s.faces[fam.primary];
  double scale = size / f.unitsPerEm;
  out->ascent = f.ascender * scale;
  out->descent = -f.descender * scale;
  out->leading = f.lineGap * scale;
  return true;
}

void Shape(const std::string& family, const uint16_t* units, int count, double size,
           std::vector<Glyph>* out) {
  out->clear();
  if (count <= 0) return;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  Family& fam = GetFamily(s, family);
  if (fam.primary < 0) return;
  if (!s.buffer) s.buffer = hb_buffer_create();
  int i = 0;
  while (i < count) {
    int start = i;
    int face = FaceFor(s, fam, NextChar(units, count, &i));
    int end = i;
    while (end < count) {
      int next = end;
      if (FaceFor(s, fam, NextChar(units, count, &next)) != face) break;
      end = next;
    }
    i = end;
    Face& f = *s.faces[face];
    hb_buffer_t* buf = s.buffer;
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf16(buf, units, count, (unsigned)start, end - start);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(f.font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    double scale = size / f.unitsPerEm;
    for (unsigned g = 0; g < n; g++) {
      Glyph gl;
      gl.face = face;
      gl.glyph = info[g].codepoint;
      gl.cluster = info[g].cluster;
      gl.advance = (float)(pos[g].x_advance * scale);
      gl.xOffset = (float)(pos[g].x_offset * scale);
      gl.yOffset = (float)(pos[g].y_offset * scale);
      out->push_back(gl);
    }
  }
}

void LineBreaks(const uint16_t* units, int count, std::vector<Break>* out) {
  out->clear();
  if (count <= 0) return;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  UErrorCode status = U_ZERO_ERROR;
  const UChar* text = reinterpret_cast<const UChar*>(units);
  if (!s.lineBreaker) {
    s.lineBreaker = ubrk_open(UBRK_LINE, "", text, count, &status);
    if (U_FAILURE(status)) s.lineBreaker = nullptr;
  } else {
    ubrk_setText(s.lineBreaker, text, count, &status);
  }
  if (!s.lineBreaker || U_FAILURE(status)) {
    out->push_back({count, true});
    return;
  }
  ubrk_first(s.lineBreaker);
  for (int32_t p = ubrk_next(s.lineBreaker); p != UBRK_DONE; p = ubrk_next(s.lineBreaker)) {
    int32_t rule = ubrk_getRuleStatus(s.lineBreaker);
    out->push_back({(int)p, rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
  }
  // The iterator must not keep a pointer to the caller's text.
  ubrk_setText(s.lineBreaker, nullptr, 0, &status);
}

void Rasterise(const std::string& family, const Glyph* glyphs, int count, double size, double x,
               double baseline, uint8_t* pixels, int stride, int rows) {
  if (count <= 0 || !pixels || stride <= 0 || rows <= 0 || size <= 0) return;
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  if (GetFamily(s, family).primary < 0) return;
  double pen = x;
  for (int i = 0; i < count; i++) {
    const Glyph& g = glyphs[i];
    if (g.face < 0 || g.face >= (int)s.faces.size()) continue;
    SetFTSize(*s.faces[g.face], size);
    DrawGlyph(s, g.face, g.glyph, pen + g.xOffset, baseline - g.yOffset, pixels, stride, rows);
    pen += g.advance;
  }
}

}  // namespace textfaces
