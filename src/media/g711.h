// G.711 (ITU-T) mu-law and A-law conversions, computed rather than tabled.
// Samples are 16-bit signed, host byte order. Pure functions, no state.
#pragma once

#include <stdint.h>

// One code to one sample (the standard's expansion).
int16_t MuLawToLinearSample(uint8_t code);
int16_t ALawToLinearSample(uint8_t code);
// Message 6006's name for the mu-law expansion.
inline int16_t MuLawToLinear(uint8_t code) {
  return MuLawToLinearSample(code);
}

// n codes to n samples; return 2n (the bytes written).
int MuLawToLinearBuffer(int16_t* out, const uint8_t* in, int n);
int ALawToLinear(int16_t* out, const uint8_t* in, int n);

// One sample to the nearest code (the inverse of the expansion: every
// expansion encodes to its own code, mu-law's negative zero 0x7F to 0xFF).
uint8_t LinearToMuLawSample(int16_t sample);
uint8_t LinearToALawSample(int16_t sample);
// `bytes` / 2 samples to as many codes; return bytes / 2.
int LinearToMuLawBuffer(uint8_t* out, const int16_t* in, int bytes);
int LinearToALawBuffer(uint8_t* out, const int16_t* in, int bytes);

// Between the laws, through the linear value; buffer forms return n.
uint8_t ALawToMuLawSample(uint8_t code);
uint8_t MuLawToALawSample(uint8_t code);
int ALawToMuLawBuffer(uint8_t* out, const uint8_t* in, int n);
int MuLawToALawBuffer(uint8_t* out, const uint8_t* in, int n);

// The classic encoder with the exponent table and bias 132, magnitude
// clipped at 32635; it never emits the all-zero code (replaced by 2), which
// some old lines took for a framing signal.
uint8_t LinearToMuLaw(int16_t sample);

// 8 kHz to 16 kHz by one midpoint before each sample: for each s, first
// (previous + s) / 2 (toward zero), then s; *previous becomes the last s.
// Writes 2n samples; returns 2n.
int DoubleRate(int16_t* out, const int16_t* in, int n, int16_t* previous);
