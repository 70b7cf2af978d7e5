// The only road from the 2D graphics to GL. Image items, font servers and the
// text atlas make, reuse, let go of and forget textures through this
// interface; the GL layer implements it and installs it once its context
// exists. Until then GetGLServices() is null and nothing becomes a texture
// (image items keep their bitmaps; GetRenderObject gives null).
//
// Threads: the calls marked "render thread" need the GL context and run only
// on the thread that owns it (the render pass). The others make no GL call
// and may run on any thread. The installed pointer is read and written
// atomically; install before the first draw and uninstall after the last.
#pragma once

#include <stdint.h>

class CGLDIB;
class CQVDibDC;

// A block of pixels to become a texture (font servers, text bitmaps).
struct CGLTextureBlock {
  static constexpr uint32_t kNoTexture = 0xFFFFFFFF;

  const uint8_t* pixels = nullptr;  // rows top first, `stride` pixels each
  int bytesPerPixel = 1;            // 1: 8-bit coverage (GL alpha), 4: RGBA bytes
  int stride = 0;                   // pixels per row (the texture width when new)
  int rows = 0;                     // the texture height when new
  int usedWidth = 0;                // the part of the block that holds the image
  int usedHeight = 0;
  // Text whose ink runs past the used width: the columns from 0 that hold
  // it (0: the used width). What is drawn covers them.
  int inkWidth = 0;
  int inkHeight = 0;   // likewise the rows from 0 (0: the used height)
  int centre = 0;      // the vertical centre value text surfaces centre by
  uint32_t flags = 1;  // the texture object's flags word (bit 0: has alpha)
  // An earlier texture of the caller: written into when `mayReuse` is set and
  // it is at least stride x rows; otherwise queued for deletion and a new
  // texture made. Either way the caller no longer owns that name.
  uint32_t reuseTexture = kNoTexture;
  int reuseWidth = 0;
  int reuseHeight = 0;
  bool mayReuse = false;
};

class CGLServices {
 public:
  virtual ~CGLServices() {}

  // Render thread. A texture of the bitmap's whole buffer (row length x rows
  // pixels, RGBA bytes as stored) in a new texture object with these flags;
  // the bitmap stays the caller's. Null when no texture could be made.
  virtual CGLDIB* MakeTexture(CQVDibDC* dib, uint32_t flags) = 0;

  // Render thread. The block as a new or reused texture, in a new texture
  // object that owns it, with the used size and centre value. Null when no
  // texture could be made (the reuse name is still given up).
  virtual CGLDIB* MakeBlockTexture(const CGLTextureBlock& block) = 0;

  // Any thread. A texture object without a GL texture that owns the 8-bit
  // block (allocated with new[]), for callers that asked for memory bitmaps.
  virtual CGLDIB* MakeMemoryDIB(int usedWidth, int usedHeight, int bufferWidth, int bufferHeight,
                                uint8_t* pixels) = 0;

  // Any thread. Destroys the texture object without a GL call: a texture it
  // owns is queued (CGLDeleteQueues::DeleteTexture) for the next flush.
  virtual void ReleaseDIB(CGLDIB* dib) = 0;

  // Any thread. The GL context is gone: the object stops owning its texture
  // (name -1) and nothing is deleted. The object itself stays.
  virtual void ForgetTexture(CGLDIB* dib) = 0;

  // Render thread. Deletes the names (glDeleteTextures, glDeleteBuffers,
  // glDeleteFramebuffers, glDeleteRenderbuffers, glDeleteProgram); called
  // only by CGLDeleteQueues::FlushDeletes.
  virtual void DeleteTextures(const uint32_t* names, int count) = 0;
  virtual void DeleteBuffers(const uint32_t* names, int count) = 0;
  virtual void DeleteFramebuffers(const uint32_t* names, int count) = 0;
  virtual void DeleteRenderbuffers(const uint32_t* names, int count) = 0;
  virtual void DeletePrograms(const uint32_t* names, int count) = 0;
};

// The installed services, or null (none installed).
CGLServices* GetGLServices();
void SetGLServices(CGLServices* services);
