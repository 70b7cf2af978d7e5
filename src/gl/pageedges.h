// The pixels of a frame buffer beside a page drawn into part of it: a
// display scale that does not divide the window's drawable leaves fewer
// than the scale of them right of the page and below it.
#pragma once

#include <stdint.h>

// Repeats the page's last column over the columns right of it, then its
// bottom row over the rows below it and its top row over the rows above
// (the corners come with the rows), so that they show what the page shows
// at its edges (its background) instead of the clear colour. GL's
// coordinates, rows bottom up: the page is width x height at (x, y) of a
// bufferWidth x bufferHeight frame buffer. Nothing unless the page lies
// inside the buffer; the frame buffer stays bound.
void RepeatPageEdges(uint32_t framebuffer, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t bufferWidth, int32_t bufferHeight);
