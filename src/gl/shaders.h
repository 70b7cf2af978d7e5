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

class CShaderAddMode;
class CShaderTextureColorSwap;

// The set, null outside CreateShaders .. DestroyShaders. The two classes
// nothing draws with are not built: their globals stay null.
extern CShaderAddMode* g_pShaderAddMode;
extern CShaderTexture* g_pShaderTexture;
extern CShaderTextureColorSwap* g_pShaderTextureColorSwap;
extern CShaderText* g_pShaderText;
extern CShaderColor* g_pShaderColor;
extern CShaderFill* g_pShaderFill;

// Builds the set in its fixed order (render thread, context current).
void CreateShaders();
// Destroys every object of the set in creation order and nulls the globals;
// a second call does nothing.
void DestroyShaders();
