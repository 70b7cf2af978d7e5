// One frame of the local camera as the shell's capture hands it over: 4:2:0
// bi-planar (plane 0 luma, plane 1 interleaved Cb, Cr pairs), each plane with
// its own row length and height. The bytes belong to the capture and are
// valid only during the call that receives the frame.
#pragma once

#include <stdint.h>

struct CCameraPlane {
  const uint8_t* data = nullptr;
  uint32_t rowBytes = 0;
  uint32_t height = 0;
};

struct CCameraFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t planeCount = 0;
  CCameraPlane planes[3];
  uint32_t rotation = 0;  // degrees: 0, 90, 180 or 270
};
