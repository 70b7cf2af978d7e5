// Process-wide queues of GL names waiting for deletion: textures, buffers,
// frame buffers, render buffers and programs. Objects that own a GL name and
// may be destroyed off the render thread hand the name here; the render pass
// deletes the queued names once per frame.
//
// Threads: the Delete calls and Forget may run on any thread;
// FlushDeletes only on the render thread (it makes the GL calls, through the
// installed CGLServices). One mutex guards the queues; it is never held
// while GL is called, so a flush never blocks a queueing thread on the
// driver. The queues grow as needed: no name is ever deleted on the thread
// that queued it.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CGLDeleteQueues {
 public:
  static constexpr uint32_t kNoName = 0xFFFFFFFF;

  // Queue one name; -1 (no name) and 0 (never a GL object) are ignored.
  static void DeleteBuffer(uint32_t name);
  static void DeleteTexture(uint32_t name);
  static void DeleteFramebuffer(uint32_t name);
  static void DeleteRenderbuffer(uint32_t name);
  static void DeleteProgram(uint32_t name);

  // Render thread: deletes every queued frame buffer (before what it holds),
  // then every texture, buffer, render buffer and program, each name once
  // however often it was queued, and empties the queues.
  // Without installed GL services the names are dropped (no context holds
  // them).
  static void FlushDeletes();

  // The GL context is gone with every name in it: empties the queues
  // without deleting, so that no name of the old context is deleted in a
  // new one where it may name something else.
  static void Forget();

  // Queued names, for tests.
  static size_t PendingBuffers();
  static size_t PendingTextures();
};
