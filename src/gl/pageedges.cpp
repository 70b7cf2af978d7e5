#include "gl/pageedges.h"

#include "gl/glapi.h"

namespace {

// Every copy reads a column or row of the page and writes pixels past it:
// within one frame buffer a copy must not read what it writes.
void Copy(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t dx0, int32_t dy0, int32_t dx1,
          int32_t dy1) {
  glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace

void RepeatPageEdges(uint32_t framebuffer, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t bufferWidth, int32_t bufferHeight) {
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || width > bufferWidth - x ||
      height > bufferHeight - y)
    return;
  const int32_t right = x + width, top = y + height;
  if (right == bufferWidth && y == 0 && top == bufferHeight) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // A blit keeps to the scissor box: the whole buffer is written.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  if (right < bufferWidth) Copy(right - 1, y, right, top, right, y, bufferWidth, top);
  if (y > 0) Copy(0, y, bufferWidth, y + 1, 0, 0, bufferWidth, y);
  if (top < bufferHeight) Copy(0, top - 1, bufferWidth, top, 0, top, bufferWidth, bufferHeight);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}
