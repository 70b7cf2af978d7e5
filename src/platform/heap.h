// The C heap's policy for a program that draws frames. Software GL (Mesa's
// llvmpipe, what a machine without a GPU uses) allocates and frees large
// blocks every frame; glibc's defaults give them back to the kernel and take
// them again on the next frame, so a frame spends much of its time in page
// faults. The programs keep the heap instead.
#pragma once

// Sets the heap policy for the whole process: to be called first thing in
// main, before SDL or a GL context starts threads or allocates. Blocks up to
// 64 MiB come from the heap rather than from mappings of their own, and
// freed memory stays with the process until 256 MiB lie unused at the top
// (the heap grows in steps of 64 MiB). Does nothing where the allocator is
// not glibc's (under the sanitizers, whose allocator replaces it).
void KeepHeapForFrames();
