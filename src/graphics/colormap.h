// Colour ramps, colour maps, the 2D gradient and the 5-6-5 dither pattern.
//
// Colours are 0x00BBGGRR (red in the low byte). All arithmetic is integer and
// every division truncates toward zero. Where an argument would divide by
// zero (a ramp of fewer than one position, a map side of fewer than two
// positions) the start colour is used, and products that could pass 32 bits
// are formed in 64 bits.
//
// None of these types is shared between threads; they have no locks.
#pragma once

#include <stddef.h>
#include <stdint.h>

class CQVDibDC;

// Integer square root rounded down, computed bit by bit from the highest even
// power of two downwards (2^30 for values below 2^32). Values below 1 give 0.
// The argument is 128 bits wide so that distance sums over large shapes can
// be formed without overflow.
uint64_t ISqrt(__int128 v);

// Per channel (first * (n - t) + second * t) / n; the first colour when n < 1.
uint32_t MixColorFraction(uint32_t first, uint32_t second, int t, int n);

// Error of a 5-bit or 6-bit level against an 8-bit value.
int Quant5Error(int level, int v);
int Quant6Error(int level, int v);

// Two-colour ramp. Kind 0 is linear, kinds 1 to 4 follow circular arcs.
class CColorRamp {
 public:
  CColorRamp(uint32_t colour1, uint32_t colour2);

  void SetKind(int kind) { m_kind = kind; }
  int GetKind() const { return m_kind; }

  // Colour at position p of n with top byte 0xFF.
  uint32_t ColorAt(int p, int n) const;
  // Colour at position p of n with top byte 0 (the shaped curves of kinds 3
  // and 4 differ from ColorAt's).
  uint32_t ShapedColorAt(int p, int n) const;

  // The weights behind the two lookups (0..255 for positions 0..n).
  int WeightAt(int p, int n) const;
  int ShapedWeightAt(int p, int n) const;

 private:
  uint32_t Mix(int t) const;

  int m_r1, m_g1, m_b1;
  int m_r2, m_g2, m_b2;
  int m_kind;
};

// Colour lookup by index.
class CColorMap {
 public:
  CColorMap(int count, int position) : m_count(count), m_position(position) {}
  virtual ~CColorMap() {}
  virtual uint32_t GetColor(int index) const { return 0; }

 protected:
  int m_count;
  int m_position;
};

// Colour 2 at the split position falling to colour 1 at both ends along
// circular arcs.
class CNonLinearColorMap : public CColorMap {
 public:
  CNonLinearColorMap(int count, int split, uint32_t colour1, uint32_t colour2);
  uint32_t GetColor(int index) const override;
  // The weight of colour 2 (0..256) at an index.
  int WeightAt(int index) const;

 private:
  int m_r1, m_g1, m_b1;
  int m_r2, m_g2, m_b2;
};

// Colour 1 at 0 to colour 2 at the middle to colour 3 at the count.
class C3PosColorMap : public CColorMap {
 public:
  C3PosColorMap(int count, int middle, uint32_t colour1, uint32_t colour2, uint32_t colour3);
  // Middle at two thirds; the third colour a lighter shade of the colour.
  C3PosColorMap(int count, uint32_t colour);
  uint32_t GetColor(int index) const override;
  int GetMiddle() const { return m_position; }
  uint32_t GetColor3() const { return m_colour3; }

 private:
  uint32_t m_colour1;
  uint32_t m_colour2;
  uint32_t m_colour3;
};

// A colour and its 5-6-5 pattern word (red in bits 11-15, green 5-10, blue
// 0-4). The record holds one pattern word, so a computed pattern has length 1.
class CDitherPattern {
 public:
  CDitherPattern() { Reset(); }

  void Reset();
  // Channels 0..255. The same colour twice in a row toggles the repeat flag.
  void SetColor(int red, int green, int blue);
  void ResetColor(uint32_t colour);
  // Writes the pattern into n pixels starting at the pattern position that
  // `offset` selects.
  void FillRun(uint32_t* pixels, int n, int offset);
  // Adds the last colour to the red, green and blue bytes of n pixels,
  // saturating at 0 and 255; the alpha byte is kept. `value` is not used.
  void AddToRow(uint32_t* pixels, int n, int value) const;

  uint32_t GetPattern() const { return m_pattern; }
  int GetLength() const { return m_length; }
  bool GetRepeat() const { return m_repeat != 0; }

 private:
  uint32_t m_pattern;
  int m_length;
  int m_position;
  uint32_t m_repeat;
  int m_lastRed, m_lastGreen, m_lastBlue;
};

// Gradient over a number of positions with a precomputed 5-6-5 pattern per
// position. The fill (FillRows) uses the linear mix of colours 1 and 2.
class CGradient2D {
 public:
  CGradient2D() {}
  CGradient2D(const CGradient2D&) = delete;
  CGradient2D& operator=(const CGradient2D&) = delete;
  virtual ~CGradient2D();

  void SetColors2(uint32_t colour1, uint32_t colour2, int size);
  void SetColors3(uint32_t colour1, uint32_t colour2, uint32_t colour3, int size);
  void Build(int n);

  uint32_t ColorAt(int i) const;
  bool IsSolid() const;
  // Writes rows of a vertical fill: row r gets ColorAt(start + r), blended by
  // percent below 100. `stride` is in pixels. `value` is not used.
  void FillRows(uint32_t* pixels, int value, int start, int width, int rows, int stride,
                int percent) const;
  // A 256 x size bitmap of the gradient, made on first use and kept.
  CQVDibDC* GetDIB();
  void FreeDIB();

  int GetSize() const { return m_size; }
  int GetKind() const { return m_kind; }
  uint32_t GetColor1() const { return m_colour1; }
  uint32_t GetPattern(int i) const { return m_pPatterns[i]; }
  uint32_t GetPatternLength(int i) const { return m_pLengths[i]; }

 private:
  void FreeTables();

  int m_size = 0;
  uint32_t* m_pLengths = nullptr;
  int m_kind = 0;
  uint32_t* m_pPatterns = nullptr;
  uint32_t m_colour1 = 0;
  uint32_t m_colour2 = 0;
  uint32_t m_colour3 = 0;
  CQVDibDC* m_pDIB = nullptr;
};
