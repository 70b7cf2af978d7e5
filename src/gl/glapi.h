// The GL entry points the renderer calls. The compatibility profile of GL 2.1
// is the target; the prototypes come straight from the GL headers and link
// against libOpenGL (no loader, no window-system header).
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
