// RTP/JPEG (RFC 2435): the quantisation tables a Q factor stands for, and the
// JFIF markers that turn a frame's scan data back into a complete JPEG
// stream (baseline, three components, standard Huffman tables).
#pragma once

#include <stdint.h>

// Room MakeHeaders needs: 623 bytes, 629 with a restart interval.
constexpr uint32_t kJPEGHeaderMax = 629;

// Luma and chroma tables for Q (1..99; values outside are clamped), in the
// zig-zag order of a DQT segment.
void MakeTables(int q, uint8_t luma[64], uint8_t chroma[64]);

// The pieces (RFC 2435 Appendix B); each returns the bytes written.
uint32_t MakeQuantHeader(uint8_t* p, const uint8_t table[64], int tableNo);
uint32_t MakeHuffmanHeader(uint8_t* p, const uint8_t* codeLengths, int lengthCount,
                           const uint8_t* symbols, int symbolCount, int tableNo, int tableClass);
uint32_t MakeDRIHeader(uint8_t* p, uint16_t interval);

// SOI, APP0, both DQT, DRI (interval not 0), SOF0, four DHT and SOS, for a
// picture of width8 x 8 by height8 x 8 pixels; type 0 is 4:2:2 (luma
// sampled 2x1), type 1 4:2:0 (2x2); the RFC's types 64 and 65 (the same
// with restart markers) count as 0 and 1. `out` holds kJPEGHeaderMax bytes.
uint32_t MakeHeaders(uint8_t* out, int type, int width8, int height8, const uint8_t luma[64],
                     const uint8_t chroma[64], uint16_t restartInterval);
