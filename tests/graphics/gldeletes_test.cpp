#include "graphics/gldeletes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "graphics/graphstore.h"
#include "recording_gl.h"

namespace {

class GLDeletes : public ::testing::Test {
 protected:
  void SetUp() override { CGLDeleteQueues::Forget(); }
  void TearDown() override { CGLDeleteQueues::Forget(); }
};

TEST_F(GLDeletes, QueuedNamesGoOnlyAtTheFlushTexturesFirstEachOnce) {
  glrec::RecordingGL gl;
  CGraphicStore::DeleteTexture(7);
  CGraphicStore::DeleteBuffer(3);
  CGraphicStore::DeleteTexture(0xFFFFFFFF);  // no name
  CGraphicStore::DeleteBuffer(0);            // never a GL object
  CGraphicStore::DeleteTexture(5);
  CGraphicStore::DeleteTexture(7);  // queued twice, deleted once
  for (uint32_t n = 100; n < 200; n++) CGraphicStore::DeleteBuffer(n);  // past the old 64
  EXPECT_TRUE(gl.m_deletedTextures.empty());
  EXPECT_TRUE(gl.m_deletedBuffers.empty());
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 3u);
  EXPECT_EQ(CGLDeleteQueues::PendingBuffers(), 101u);

  CGraphicStore::FlushDeletes();
  EXPECT_EQ(gl.m_deletedTextures, (std::vector<uint32_t>{5, 7}));
  std::vector<uint32_t> buffers{3};
  for (uint32_t n = 100; n < 200; n++) buffers.push_back(n);
  EXPECT_EQ(gl.m_deletedBuffers, buffers);
  EXPECT_EQ(gl.m_order, (std::vector<char>{'T', 'B'}));
  EXPECT_EQ(CGLDeleteQueues::PendingTextures() + CGLDeleteQueues::PendingBuffers(), 0u);

  CGraphicStore::FlushDeletes();  // nothing queued: no GL call
  EXPECT_EQ(gl.m_order.size(), 2u);
}

// Frame buffers, render buffers and programs, queued by a thread without
// the context: deleted at the flush, each once, a frame buffer before the
// texture it may hold.
TEST_F(GLDeletes, EveryKindOfNameWaitsForTheFlush) {
  glrec::RecordingGL gl;
  std::thread other([] {
    for (uint32_t n : {4u, 2u, 4u, 0u, 0xFFFFFFFFu}) CGLDeleteQueues::DeleteFramebuffer(n);
    for (uint32_t n : {7u, 0u}) CGLDeleteQueues::DeleteRenderbuffer(n);
    for (uint32_t n : {5u, 5u, 0xFFFFFFFFu}) CGLDeleteQueues::DeleteProgram(n);
    CGLDeleteQueues::DeleteTexture(8);
    CGLDeleteQueues::DeleteBuffer(9);
  });
  other.join();
  EXPECT_TRUE(gl.m_order.empty());
  CGraphicStore::FlushDeletes();
  EXPECT_EQ(gl.m_offThreadCalls, 0);
  EXPECT_EQ(gl.m_order, (std::vector<char>{'F', 'T', 'B', 'R', 'P'}));
  EXPECT_EQ(gl.m_deletedFramebuffers, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(gl.m_deletedRenderbuffers, (std::vector<uint32_t>{7}));
  EXPECT_EQ(gl.m_deletedPrograms, (std::vector<uint32_t>{5}));
  CGLDeleteQueues::DeleteProgram(30);
  CGLDeleteQueues::Forget();
  CGraphicStore::FlushDeletes();
  EXPECT_EQ(gl.m_order.size(), 5u);
}

TEST_F(GLDeletes, WithoutServicesAndAfterContextLossNamesAreDropped) {
  CGraphicStore::DeleteTexture(9);
  CGraphicStore::FlushDeletes();  // no GL: nothing to call, queue emptied
  EXPECT_EQ(CGLDeleteQueues::PendingTextures(), 0u);

  glrec::RecordingGL gl;
  CGraphicStore::DeleteTexture(10);
  CGraphicStore::DeleteBuffer(11);
  CGLDeleteQueues::Forget();
  CGraphicStore::FlushDeletes();
  EXPECT_TRUE(gl.m_order.empty());
}

// Eight threads queue 10,000 names each while the render thread flushes:
// every name reaches a flush exactly once and every GL call is the render
// thread's.
TEST_F(GLDeletes, ManyThreadsQueueWhileTheRenderThreadFlushes) {
  glrec::RecordingGL gl;
  constexpr int kThreads = 8;
  constexpr uint32_t kEach = 10000;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([t, &done] {
      for (uint32_t i = 0; i < kEach; i++) {
        uint32_t name = 1 + t * kEach + i;
        if (i % 2)
          CGraphicStore::DeleteTexture(name);
        else
          CGraphicStore::DeleteBuffer(name);
      }
      done++;
    });
  while (done.load() < kThreads) CGraphicStore::FlushDeletes();
  for (auto& th : threads) th.join();
  CGraphicStore::FlushDeletes();

  EXPECT_EQ(gl.m_offThreadCalls, 0);
  std::vector<uint32_t> all = gl.m_deletedTextures;
  all.insert(all.end(), gl.m_deletedBuffers.begin(), gl.m_deletedBuffers.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), size_t(kThreads) * kEach);
  for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i], i + 1);
  for (uint32_t n : gl.m_deletedTextures) ASSERT_EQ((n - 1) % kEach % 2, 1u);
}

}  // namespace
