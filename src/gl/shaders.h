// The shader set: every pixel on the screen is drawn by one of a fixed set
// of shader objects, one global instance per class, built by CreateShaders
// once the GL context exists and torn down by DestroyShaders. Each object
// owns its linked programs and the locations it looked up after linking;
// its draws set the state a draw needs (program, buffer, texture, blending,
// uniforms, attribute pointers) and issue one glDrawArrays.
//
// Shared conventions of the draws:
// - matrix: 16 floats, column-major (gl/glmatrix.h);
// - alpha: 0..255, alpha / 255 in uniforms. "Constant-alpha blending":
//   alpha 255 switches blending off, below it on with GL_CONSTANT_ALPHA,
//   GL_ONE_MINUS_CONSTANT_ALPHA and the blend colour alpha / 255;
// - colours 0x00BBGGRR (0xAABBGGRR where they carry alpha);
// - src, dst: glBlendFunc factors, set after switching blending on;
// - blend mode: 0 GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA; 1 GL_SRC_ALPHA,
//   GL_ONE; 2 GL_ZERO, GL_SRC_COLOR; other values keep the blend function;
// - a draw leaves its program in use, its buffer bound to GL_ARRAY_BUFFER,
//   its textures bound, blending as it set it and its attribute arrays
//   enabled; it never touches depth, stencil, colour masks or the viewport.
// A program that did not build is -1; draws that need it draw nothing.
//
// Threads: construction, draws and destruction on the thread that owns the
// GL context (the render thread). The remembered uniform values rely on it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

class CRenderObject;
struct RenderContext;

// The shader's name, or 0 when it could not be made or did not compile (the
// compiler log is then printed by LogShaderError and the shader deleted).
uint32_t CompileShader(uint32_t type, const char* source);
// Prints "ERROR: <shader>:shader:\n<log>\n" to standard output.
void LogShaderError(uint32_t shader);

// Where a program's look-ups are stored (-1 when the program lacks the
// name; a null name is skipped).
struct ShaderLocation {
  const char* name;
  int32_t* location;
};

// The one way a program is made: compiles both sources, binds the attribute
// names of `fixed` to locations 0, 1, 2... in that order, links and looks up
// every uniform and attribute. The shaders are deleted once linked. A
// source that does not compile or a link that fails gives -1 and no
// program (the link log is printed as "ERROR: <program>:program:\n<log>\n");
// every location is then -1.
int32_t BuildProgram(const char* vertex, const char* fragment,
                     std::initializer_list<const char*> fixed,
                     std::initializer_list<ShaderLocation> uniforms,
                     std::initializer_list<ShaderLocation> attributes);

class CGLProgram {
 public:
  static constexpr int kMaxPrograms = 9;

  CGLProgram();
  CGLProgram(const CGLProgram&) = delete;
  CGLProgram& operator=(const CGLProgram&) = delete;
  // Deletes every program of the array.
  virtual ~CGLProgram();

  // The vec4 at `location` = the context's tint word as r, g, b, a / 255;
  // all 0 without a context.
  static void SetOverrideColor(int32_t location, const RenderContext* context);

  int32_t m_programs[kMaxPrograms];

 protected:
  // glUseProgram of program `index`; false (nothing done) when it is -1.
  bool Use(int index) const;
};

// The panel draws multiply their alpha by this (0..255, 0 at start). Only
// surfaces write it.
extern int32_t g_nPanelAlpha;

// Sub-image record: the output size in pixels, the texture point shown at
// the unit quad's corner (1, 1), then the point shown at corner (0, 0).
struct SubImageRect {
  int32_t outWidth, outHeight;
  float u1, v1;
  float u0, v0;
};

// Glyph cell record: the cell's size in pixels, its size in the texture and
// the texture position of its origin.
struct GlyphCell {
  int32_t width, height;
  float texWidth, texHeight;
  float texX, texY;
};

// Eight texture programs and the unit quad (x, y, z, u, v; a strip of four
// vertices from (0, 0) to (1, 1)) that the sub-image draws of other classes
// share.
class CShaderTexture : public CGLProgram {
 public:
  CShaderTexture();
  ~CShaderTexture() override;

  // Textured layout (x, y, z, u, v). Nothing at alpha 0 or less. With a
  // tint in the context: the override program, blend function src, dst (src
  // -1 keeps it), blending untouched. Else src -1: constant-alpha blending;
  // given factors: blending on with them, the alpha applied in the shader.
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
            uint32_t texture, uint32_t mode, int count, int src, int dst);
  // The unit quad scaled to the record's size, sampling its texture part.
  void DrawSubImage(const RenderContext* context, const float* matrix, int alpha,
                    const SubImageRect& rect, uint32_t texture, uint32_t mode, int count, int src,
                    int dst);
  // Textured-with-alpha layout (x, y, z, u, v, factor).
  void DrawVertexAlpha(const RenderContext* context, const float* matrix, int alpha,
                       uint32_t buffer, uint32_t texture, uint32_t mode, int count, int src,
                       int dst);
  // Alpha 1..254: opaque, mixed from the colour towards the texture by
  // alpha / 255. Alpha 255: a plain opaque Draw.
  void DrawBlendColor(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
                      uint32_t texture, uint32_t mode, int count, uint32_t colour);
  // The texture's alpha cuts a shape out of the screen-sized panel image
  // (unit 1); nothing while alpha x g_nPanelAlpha is below 255.
  void DrawPanelMask(const RenderContext* context, const float* matrix, int alpha, int alpha2,
                     uint32_t buffer, uint32_t texture, uint32_t panelTexture, uint32_t mode,
                     int count);
  // Textured-with-radius layout (x, y, z, u, v, rx, ry): cut to the unit
  // circle of the radius vectors.
  void DrawRoundMask(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
                     uint32_t texture, uint32_t mode, int count, int src, int dst);

  uint32_t UnitQuad() const { return m_quad; }

  struct Locations {
    int32_t mvp = -1, alpha = -1, position = -1, texCoord = -1;
    int32_t colour = -1, level = -1;  // BlendColor, BlendLevel; overrideColor
    int32_t texture = -1, panel = -1;
    int32_t outSize = -1, texSize = -1;
    int32_t radius = -1;  // RadCoordIn
  };

 private:
  // Matrix and the attribute arrays of program `index` on the bound buffer.
  void Setup(int index, const float* matrix, int stride, int texComponents) const;

  Locations m_loc[8];
  uint32_t m_quad = 0xFFFFFFFF;
  size_t m_quadBytes = 0;
};

// Text and glyph textures (alpha only) tinted with a colour.
class CShaderText : public CGLProgram {
 public:
  CShaderText();

  // Premultiplied colour (the uniform is sent only when colour or alpha
  // changed); textured layout; a strip of four.
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
            uint32_t buffer, uint32_t texture, int src, int dst);
  // One glyph cell drawn from the fill shader's unit quad, straight colour,
  // GL_ONE, GL_ONE_MINUS_SRC_ALPHA.
  void DrawGlyph(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
                 uint32_t texture, const GlyphCell& cell);

  uint32_t m_lastColour = 0;
  int m_lastAlpha = 0;

 private:
  struct Locations {
    int32_t mvp = -1, colour = -1, position = -1, texCoord = -1;
    int32_t dxdy = -1, texXY = -1, texDXDY = -1;
  } m_loc[2];
};

// Vertex-coloured meshes: x, y, z floats and r, g, b, a bytes (16 bytes).
class CShaderColor : public CGLProgram {
 public:
  CShaderColor();

  // Alpha below 255: blending on (straight alpha), the vertex alpha scaled
  // by alpha / 255; 255: blending off, the vertex colours as they are.
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
            uint32_t mode, int count);
  // Blending always on with the blend mode's function.
  void DrawBlendMode(const float* matrix, int alpha, uint32_t buffer, int count, uint32_t mode,
                     int blendMode);

 private:
  void Setup(int index, const float* matrix, uint32_t buffer) const;
  struct Locations {
    int32_t mvp = -1, colour = -1, position = -1, vertexColour = -1;
  } m_loc[2];
};

// Flat colours: rectangles and wire boxes scaled from unit shapes of its
// own, strips, lines and meshes from the caller's buffers.
class CShaderFill : public CGLProgram {
 public:
  enum { kFlat, kShaded, kRect, kBox };

  CShaderFill();
  ~CShaderFill() override;

  // (0, 0)-(width, height). Colour premultiplied by alpha / 255 when src is
  // GL_ZERO or GL_ONE and alpha is below 255. Blending on with src, dst.
  void DrawRect(const RenderContext* context, const float* matrix, int alpha, int width, int height,
                uint32_t colour, int src, int dst);
  // The unit cube's 12 edges scaled by the sizes, as lines.
  void DrawBox(const RenderContext* context, const float* matrix, int alpha, int sizeX, int sizeY,
               int sizeZ, uint32_t colour, int src, int dst);
  // Alpha below 255: blending on with src, dst (rgb premultiplied for
  // GL_ZERO and GL_ONE); 255: blending off. A strip of `count`.
  void DrawStrip(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
                 uint32_t buffer, int stride, int src, int dst, int count);
  // Straight colour, blending always on with the blend mode's function.
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
            uint32_t buffer, uint32_t mode, int count, int stride, int first, int blendMode);
  // As Draw with 4-float vertices whose fourth float scales the colour.
  void DrawShaded(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
                  uint32_t buffer, uint32_t mode, int count, int stride, int first, int blendMode);

  // Four x, y, z vertices (0, 0), (0, 1), (1, 0), (1, 1) for a strip.
  uint32_t UnitQuad() const { return m_quad; }

 private:
  void DrawFlat(int index, const float* matrix, int alpha, uint32_t colour, uint32_t buffer,
                uint32_t mode, int count, int stride, int first, int blendMode);
  void DrawUnit(int index, const float* matrix, int alpha, const float* scale, uint32_t colour,
                int src, int dst, uint32_t buffer, uint32_t mode, int count);
  struct Locations {
    int32_t mvp = -1, colour = -1, position = -1, scale = -1;
  } m_loc[4];
  uint32_t m_quad = 0xFFFFFFFF, m_cube = 0xFFFFFFFF;
  size_t m_quadBytes = 0, m_cubeBytes = 0;
};

// The unit quad of g_pShaderTexture as a sub-image, turned from colour to
// grey: saturation 255 keeps the image, 0 gives the average of r, g, b.
class CShaderColorSat : public CGLProgram {
 public:
  CShaderColorSat();

  void Draw(const RenderContext* context, const float* matrix, int alpha, int saturation,
            const SubImageRect& rect, uint32_t texture, uint32_t mode, int count, int src, int dst);

 private:
  struct Locations {
    int32_t mvp = -1, alpha = -1, saturation = -1, outSize = -1, texSize = -1;
    int32_t position = -1, texCoord = -1;
  } m_loc;
};

// Textures multiplied by colours: per vertex (x, y, z, u, v, r, g, b, a
// floats, 36 bytes), or a grey-scale image recoloured between two colours.
class CShaderTextureColors : public CGLProgram {
 public:
  CShaderTextureColors();

  // Texture alpha x the vertex colour; the colours carry the alpha.
  void Draw(const RenderContext* context, const float* matrix, uint32_t buffer, uint32_t texture,
            int src, int dst, uint32_t mode, int count);
  // The unit quad of g_pShaderTexture as a sub-image: colour 1 where the
  // texture's red is 0, colour 2 where it is 1, times texture alpha x alpha.
  void DrawTwoColor(const RenderContext* context, const float* matrix, int alpha, uint32_t colour1,
                    uint32_t colour2, const SubImageRect& rect, uint32_t texture, int src, int dst,
                    uint32_t mode, int count);

 private:
  struct Locations {
    int32_t mvp = -1, colour1 = -1, colour2 = -1, outSize = -1, texSize = -1;
    int32_t position = -1, texCoord = -1, colours = -1;
  } m_loc[2];
};

// Alpha-map text: (x, y, z, u, v, factor) vertices, the colour
// premultiplied and sent only when colour or alpha changed.
class CShaderTextAlphaMap : public CGLProgram {
 public:
  CShaderTextAlphaMap();

  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
            uint32_t buffer, int count, uint32_t texture, int src, int dst);

  uint32_t m_lastColour = 0;
  int m_lastAlpha = 0;

 private:
  struct Locations {
    int32_t mvp = -1, colour = -1, position = -1, texCoord = -1;
  } m_loc;
};

// Coloured vertices (16 bytes) from a buffer or from client memory, the
// vertex alpha scaled by alpha / 255; blending always on.
class CShaderRGBA : public CGLProgram {
 public:
  CShaderRGBA();

  // With `clientVertices` no buffer is bound (0) and the attributes point
  // into that memory.
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
            uint32_t mode, int count, int blendMode, const void* clientVertices);

 private:
  struct Locations {
    int32_t mvp = -1, alpha = -1, position = -1, colour = -1;
  } m_loc;
};

// Light position and distance scale: at distance w / 2 from the light the
// distance term is 0.
struct LightPosition {
  float x, y, z, w;
};

// Solid geometry lit per vertex: (x, y, z, nx, ny, nz) at the caller's
// stride.
class CShaderLight : public CGLProgram {
 public:
  CShaderLight();

  // Colour premultiplied by alpha / 255; constant-alpha blending.
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
            uint32_t buffer, LightPosition light, uint32_t mode, int count, int stride, int first);

 private:
  struct Locations {
    int32_t mvp = -1, colour = -1, light = -1, position = -1, normal = -1;
  } m_loc;
};

// A screen-sized panel image shown through any geometry at the matching
// screen position. Variant 0 is screen-aligned, 1 turned a quarter.
class CShaderPanel : public CGLProgram {
 public:
  explicit CShaderPanel(int variant);

  // x, y, z vertices, a strip of four; alpha x g_nPanelAlpha applied by
  // constant-alpha blending (off at full strength).
  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
            uint32_t texture);

 private:
  struct Locations {
    int32_t mvp = -1, position = -1;
  } m_loc;
};

// The panel image with a per-vertex alpha: (x, y, z, alpha) vertices, a
// strip of six, straight-alpha blending.
class CShaderPanelFade : public CGLProgram {
 public:
  explicit CShaderPanelFade(int variant);

  void Draw(const RenderContext* context, const float* matrix, int alpha, uint32_t buffer,
            uint32_t texture);

 private:
  struct Locations {
    int32_t mvp = -1, alpha = -1, position = -1, vertexAlpha = -1;
  } m_loc;
};

// Discs: soft (full inside the inner radius, fading to 0 at the outer) on
// the caller's square, hard-edged on a square of its own. Blend modes 1
// and 2 are GL_ONE, GL_ONE and GL_ZERO, GL_SRC_COLOR with the colour
// premultiplied; other modes than 0..2 leave blending and colour alone.
class CShaderDisc : public CGLProgram {
 public:
  CShaderDisc();
  ~CShaderDisc() override;

  void DrawSoftDisc(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
                    float centreX, float centreY, float innerRadius, float outerRadius,
                    uint32_t buffer, int blendMode);
  void DrawDisc(const RenderContext* context, const float* matrix, int alpha, uint32_t colour,
                int blendMode, float radius);

 private:
  void SetColour(int index, int alpha, uint32_t colour, int blendMode) const;
  struct Locations {
    int32_t mvp = -1, colour = -1, dims = -1, position = -1;
  } m_loc[2];
  uint32_t m_square = 0xFFFFFFFF;
  size_t m_squareBytes = 0;
};

class CRoundRectVBO;

// Round-rect record: radius, inner offset code (1 gives 0.25, 2 gives 1.0,
// others themselves), outer fade width, inner fade width; the offset the
// code gives is in units of innerScale pixels (a display scale's points).
struct RoundRectParams {
  int32_t radius;
  int32_t innerCode;
  int32_t outerFade;
  int32_t innerFade;
  float innerScale = 1.0f;
};

// Rounded rectangles, rings and arcs whose curves and soft edges are
// computed per fragment. Blend modes 0..2 switch blending on with their
// function; other values leave blending alone.
class CShaderRoundRect : public CGLProgram {
 public:
  enum { kMasked, kRing, kEdge, kClip, kFill, kRoundQuad, kRoundImage };
  enum { kShortArc, kLongArc };

  CShaderRoundRect();
  ~CShaderRoundRect() override;

  // The ring program over every vertex of the buffer object (nothing
  // without one).
  void Draw(const RenderContext* context, const float* matrix, int alpha,
            const RoundRectParams& params, const CRoundRectVBO* vbo, int blendMode);
  // The soft outer edge over the object's edge range, then the plain fill
  // over the rest (one pass when there is no rest).
  void DrawFilled(const RenderContext* context, const float* matrix, int alpha,
                  const RoundRectParams& params, const CRoundRectVBO* vbo, int blendMode);
  // Stencil shapes: shape-layout triangles whose fragments beyond `radius`
  // are discarded. Blending untouched.
  void DrawVBO(const RenderContext* context, const float* matrix, float radius, uint32_t buffer,
               int count);
  // (-radius, -radius) to (width + radius, height + radius) from the
  // 54-vertex grid, with a one-unit anti-aliased rim at the corners.
  void DrawRoundQuad(const RenderContext* context, const float* matrix, uint32_t colourABGR,
                     int width, int height, int radius, int blendMode);
  // The same shape filled with the colour mixed with a render object's
  // picture by imageAlpha / 255; the picture runs from 0 at the shape's
  // outer left/top edge to the object's texture scale at its outer
  // right/bottom edge. Nothing without an object or its texture.
  void DrawRoundImage(const RenderContext* context, const float* matrix, uint32_t colourABGR,
                      CRenderObject* image, int imageAlpha, int width, int height, int radius,
                      int blendMode);
  // A ring arc of `thickness` around `radius` from `start` over `sweep`
  // degrees (long-arc program above 180), with soft ends; arc-layout
  // vertices (44 bytes).
  void DrawArc(const RenderContext* context, const float* matrix, int alpha, int interiorAlpha,
               uint32_t buffer, float radius, float thickness, float fade, float start, float sweep,
               uint32_t mode, int count, int blendMode);
  // Coloured vertices cut to the rectangle grown by `radius`, its corners
  // rounded where the mask has their bit (1 bottom-left, 2 top-left, 4
  // top-right, 8 bottom-right) and the last `fade` units fading out.
  void DrawMasked(const RenderContext* context, const float* matrix, int alpha, int mask,
                  float left, float top, float right, float bottom, float radius, float fade,
                  uint32_t buffer, int count, uint32_t mode, int blendMode);

  uint32_t RoundQuadBuffer() const { return m_quad; }

  int32_t m_arcPrograms[2] = {-1, -1};

 private:
  bool UseShape(int index, const float* matrix, int alpha, int blendMode) const;
  // The 54-vertex grid with program `index` (round quad or round image).
  void DrawRoundGrid(int index, const float* matrix, uint32_t colourABGR, int width, int height,
                     int radius, int blendMode) const;
  void CircleDims(int index, const RoundRectParams& params) const;
  struct Locations {
    int32_t mvp = -1, alpha = -1, dims = -1, radius = -1, mask = -1;
    int32_t colour = -1, outSize = -1, imageAlpha = -1, texSize = -1;
    int32_t position = -1, vector = -1, vertexColour = -1;
  } m_loc[7];
  struct ArcLocations {
    int32_t mvp = -1, thickness = -1, interior = -1, radius = -1, fade = -1;
    int32_t endA = -1, endB = -1, alpha = -1;
    int32_t position = -1, angle = -1, radial = -1, colour = -1;
  } m_arc[2];
  uint32_t m_quad = 0xFFFFFFFF;
  size_t m_quadBytes = 0;
};

class CDIBDC32;

// The LED level meter: a texture of n LEDs (rows 4k..4k + 3, six dots each
// carrying shape, glow and lighting threshold) drawn with a level 0..1.
class CShaderLED : public CGLProgram {
 public:
  static constexpr int kMaxLEDs = 100;

  CShaderLED();
  ~CShaderLED() override;

  // Makes the texture for (count, brightness) current, rebuilding it only
  // when either changed, and binds it. Counts of 0 or less make nothing
  // (Draw then draws nothing); counts above 100 are 100.
  void PrepareTexture(int count, int brightness);
  // The quad (0, 0)-(width, height) showing texture columns 0..17.
  void Draw(const float* matrix, int alpha, int width, int height, uint32_t colour, float level,
            int src, int dst);

  // The bitmap for (count, brightness), 32 x 4 count pixels, count 1..100.
  static class CQVDibDC* BuildBitmap(int count, int brightness);

  int32_t m_program = -1;
  CDIBDC32* m_item = nullptr;
  int m_count = 0;
  int m_brightness = 0;

 private:
  struct Locations {
    int32_t mvp = -1, colour = -1, dxdy = -1, level = -1, position = -1, texCoord = -1;
  } m_loc;
  uint32_t m_quad = 0xFFFFFFFF;
  size_t m_quadBytes = 0;
};

class CShaderAddMode;
class CShaderTextureColorSwap;

// The set, null outside CreateShaders .. DestroyShaders. The two classes
// nothing draws with are not built: their globals stay null.
extern CShaderAddMode* g_pShaderAddMode;
extern CShaderTexture* g_pShaderTexture;
extern CShaderTextureColors* g_pShaderTextureColors;
extern CShaderTextureColorSwap* g_pShaderTextureColorSwap;
extern CShaderText* g_pShaderText;
extern CShaderTextAlphaMap* g_pShaderTextAlphaMap;
extern CShaderColor* g_pShaderColor;
extern CShaderFill* g_pShaderFill;
extern CShaderRGBA* g_pShaderRGBA;
extern CShaderColorSat* g_pShaderColorSat;
extern CShaderPanel* g_pShaderPanel;
extern CShaderPanelFade* g_pShaderPanelFade;
extern CShaderDisc* g_pShaderDisc;
extern CShaderRoundRect* g_pShaderRoundRect;
extern CShaderLight* g_pShaderLight;
extern CShaderLED* g_pShaderLED;

// Builds the set in its fixed order (render thread, context current).
void CreateShaders();
// Destroys every object of the set in creation order and nulls the globals;
// a second call does nothing.
void DestroyShaders();
