// One-call zlib compression of whole buffers. Both functions are reentrant.
//
// Results are zlib status codes: 0 (Z_OK) when the whole result fitted; -5
// (Z_BUF_ERROR) when the destination was too small or a length does not fit
// 32 bits; -3 (Z_DATA_ERROR) from ezUncompress when the stream needs a preset
// dictionary, ends early or is not zlib data; other zlib errors as zlib reports
// them. On 0, and on -5 after the stream was processed, *destLen is set to the
// full size of the result, so a caller can retry with a destination of that
// size; after -5 the destination's contents are of no use.
#pragma once

// Inflates one complete zlib stream from `source` into `dest`, whose size is
// *destLen on entry. Bytes after the end of the stream are ignored.
int ezUncompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                 unsigned long sourceLen);

// Deflates `source` as one zlib stream at zlib's default level into `dest`,
// whose size is *destLen on entry.
int ezCompress(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
               unsigned long sourceLen);
