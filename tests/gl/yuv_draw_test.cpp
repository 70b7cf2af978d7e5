// Camera frames drawn through the YUV render object and the YUV shader,
// read back and compared with the standard BT.601 conversion computed here
// in double (chroma sampled bilinearly at each pixel centre, as GL_LINEAR
// does), and inside flat-chroma blocks also with ffmpeg's RGB output of the
// same frame.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/pyref.h"
#include "gl/renderobjecttest.h"
#include "gl/shaders_yuv.h"
#include "gl/shadertest.h"
#include "gl/yuv.h"
#include "gl/yuvframe.h"
#include "gl/yuvref.h"

namespace {

using glharness::ChannelDistance;
using glharness::CHeadlessGL;
using testyuv::Bilinear;
using testyuv::BlockPicture;
using testyuv::Expected;
using testyuv::Standard;
using testyuv::TestFrame;
using testyuv::Unclamped;

// No channel clipped: where converters agree (they clip out-of-gamut
// colours in different places).
bool InGamut(const glharness::RGBA& c) {
  const double lo = 0.5 / 255, hi = 254.5 / 255;
  return c.r > lo && c.g > lo && c.b > lo && c.r < hi && c.g < hi && c.b < hi;
}

// Inside a block of constant chroma: both bilinear neighbours are in the
// block (chroma blocks of 4 x 4 samples, luma 8 x 8).
bool InFlatChroma(int x, int y) {
  return x % 8 >= 1 && x % 8 <= 6 && y % 8 >= 1 && y % 8 <= 6;
}

// ffmpeg's RGB of the same frame (yuv420p, packed planes), its chroma taken
// from the nearest sample so that flat blocks stay flat up to their edges
// (its scaler spreads odd-sized chroma over the picture with a ratio that
// is not exactly 2).
std::vector<uint8_t> FfmpegRGB(TestFrame& f, YUVRange range) {
  testref::TempDir dir;
  std::string planes;
  for (int y = 0; y < f.h; y++) planes.append((const char*)&f.Y(0, y), (size_t)f.w);
  const int cw = (f.w + 1) / 2, ch = (f.h + 1) / 2;
  for (int y = 0; y < ch; y++) planes.append((const char*)&f.U(0, y), (size_t)cw);
  for (int y = 0; y < ch; y++) planes.append((const char*)&f.V(0, y), (size_t)cw);
  FILE* out = fopen(dir.File("in.yuv").c_str(), "wb");
  if (out == nullptr) return {};
  fwrite(planes.data(), 1, planes.size(), out);
  fclose(out);
  const std::string script =
      "import subprocess\n"
      "subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'yuv420p',\n"
      "  '-s', '" +
      std::to_string(f.w) + "x" + std::to_string(f.h) + "', '-i', '" + dir.File("in.yuv") +
      "',\n"
      "  '-vf', 'scale=in_range=" +
      (range == YUVRange::kFull ? "pc" : "tv") +
      ":in_color_matrix=bt601:flags=accurate_rnd+full_chroma_int+neighbor,format=rgb24',\n"
      "  '-f', 'rawvideo', '" +
      dir.File("out.rgb") + "'], check=True)\n";
  testref::RunPython(script);
  const std::string rgb = testref::ReadWholeFile(dir.File("out.rgb"));
  return std::vector<uint8_t>(rgb.begin(), rgb.end());
}

class YUVDrawTest : public ShaderTest {
 protected:
  // Draws the frame 1:1 at (0, 0) on a screen of its size and checks every
  // pixel against the standard conversion: within 3 levels, 1 inside flat
  // chroma, where ffmpeg agrees within 1 too (colours in gamut).
  void CheckPicture(TestFrame& frame, YUVRange range) {
    ASSERT_TRUE(s_gl->Resize(std::max(frame.w, 8), std::max(frame.h, 8)));
    s_gl->BindScreen();
    s_gl->Clear(0);
    float mvp[16];
    s_gl->PixelProjection(mvp);
    frame.desc.range = range;
    ObjectPtr<CYUVDIB> dib(new CYUVDIB);
    dib->SetYUVFrame(frame.desc);
    dib->UpdateGL();
    RenderObjectParams p;
    ASSERT_EQ(dib->Render(CQVRect(0, 0, frame.w, frame.h), 0, nullptr, mvp, &p), 1);
    const std::vector<uint8_t> screen = s_gl->ReadPixels();
    const std::vector<uint8_t> ffmpeg = FfmpegRGB(frame, range);
    ASSERT_EQ(ffmpeg.size(), (size_t)frame.w * frame.h * 3);
    int flat = 0;
    for (int y = 0; y < frame.h; y++) {
      for (int x = 0; x < frame.w; x++) {
        const uint32_t got = CHeadlessGL::PixelAt(screen, s_gl->Width(), x, y);
        const uint32_t want = Expected(frame, x, y, range);
        const bool inFlat = InFlatChroma(x, y);
        ASSERT_LE(ChannelDistance(got, want), inFlat ? glharness::kYUVFlat : glharness::kYUVLinear)
            << "pixel " << x << "," << y << std::hex << " got " << got << " want " << want;
        if (!inFlat || !InGamut(Unclamped(frame.Y(x, y), Bilinear(frame, false, x, y),
                                          Bilinear(frame, true, x, y), range)))
          continue;
        const uint8_t* f = &ffmpeg[((size_t)y * frame.w + x) * 3];
        const uint32_t theirs = f[0] | f[1] << 8 | f[2] << 16 | 0xFF000000u;
        ASSERT_LE(ChannelDistance(got, theirs), glharness::kYUVFlat)
            << "ffmpeg at " << x << "," << y << std::hex << " got " << got << " ffmpeg " << theirs;
        flat++;
      }
    }
    EXPECT_GT(flat, 0);
  }
};

TEST_F(YUVDrawTest, OddPictureWithUnlikeStridesMatchesTheStandardConversion) {
  for (YUVRange range : {YUVRange::kLimited, YUVRange::kFull}) {
    SCOPED_TRACE(range == YUVRange::kFull ? "full range" : "limited range");
    TestFrame frame(41, 31, 64, 24, 40);
    BlockPicture(frame);
    CheckPicture(frame, range);
  }
}

TEST_F(YUVDrawTest, PictureNarrowerThanItsBlockKeepsItsRightEdge) {
  // An even width in a wider decoder block: the last column's chroma is
  // sampled half-way towards the block's padding.
  TestFrame frame(40, 24, 64, 32, 20);
  BlockPicture(frame);
  CheckPicture(frame, YUVRange::kLimited);
}

TEST_F(YUVDrawTest, ChromaRowsOfOddLengthMatchTheStandardConversion) {
  TestFrame frame(1366, 9, 1366, 683, 683);
  BlockPicture(frame);
  CheckPicture(frame, YUVRange::kLimited);
}

TEST_F(YUVDrawTest, GreyAndBlackInLimitedRange) {
  const struct {
    uint8_t y, cb, cr;
    uint32_t want;
  } cases[] = {
      {128, 128, 128, 0xFF828282},  // (128 - 16) x 255 / 219 = 130.4
      {16, 128, 128, 0xFF000000},
      {235, 128, 128, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    TestFrame frame(16, 16);
    frame.Fill(c.y, c.cb, c.cr);
    ObjectPtr<CYUVDIB> dib(new CYUVDIB);
    dib->SetYUVFrame(frame.desc);
    dib->UpdateGL();
    s_gl->Clear(0xFF0000FF);
    RenderObjectParams p;
    ASSERT_EQ(dib->Render(CQVRect(0, 0, 16, 16), 0, nullptr, m_pixels, &p), 1);
    EXPECT_LE(ChannelDistance(s_gl->Pixel(7, 7), c.want), glharness::kYUVFlat)
        << std::hex << s_gl->Pixel(7, 7) << " want " << c.want;
  }
}

// Four flat quadrants: top-left, top-right, bottom-left, bottom-right.
const uint8_t kQuadrants[4][3] = {{60, 90, 200}, {150, 200, 100}, {100, 60, 60}, {200, 128, 160}};

TestFrame QuadrantFrame() {
  TestFrame frame(16, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) frame.Y(x, y) = kQuadrants[(y / 8) * 2 + x / 8][0];
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      frame.U(x, y) = kQuadrants[(y / 4) * 2 + x / 4][1];
      frame.V(x, y) = kQuadrants[(y / 4) * 2 + x / 4][2];
    }
  }
  return frame;
}

uint32_t QuadrantColour(int q) {
  return glharness::FromRGBA(
      Standard(kQuadrants[q][0], kQuadrants[q][1], kQuadrants[q][2], YUVRange::kLimited));
}

TEST_F(YUVDrawTest, OrientationsPutTheCornersInPlace) {
  TestFrame frame = QuadrantFrame();
  ObjectPtr<CYUVDIB> dib(new CYUVDIB);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  // For each orientation, the picture quadrant seen in the screen's
  // top-left, top-right, bottom-left and bottom-right.
  const struct {
    int orientation;
    int seen[4];
  } cases[] = {
      {0, {0, 1, 2, 3}}, {2, {3, 2, 1, 0}}, {3, {2, 0, 3, 1}},
      {4, {1, 3, 0, 2}}, {5, {1, 0, 3, 2}}, {1, {1, 0, 3, 2}},  // 1 repeats 5
  };
  RenderObjectParams p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    s_gl->Clear(0);
    ASSERT_EQ(dib->Render(CQVRect(8, 8, 16, 16), c.orientation, nullptr, m_pixels, &p), 1);
    const int at[4][2] = {{12, 12}, {19, 12}, {12, 19}, {19, 19}};
    for (int corner = 0; corner < 4; corner++) {
      const uint32_t got = s_gl->Pixel(at[corner][0], at[corner][1]);
      EXPECT_LE(ChannelDistance(got, QuadrantColour(c.seen[corner])), glharness::kYUVFlat)
          << "screen corner " << corner;
    }
  }
}

TEST_F(YUVDrawTest, CropAndZoomShowPartOfThePicture) {
  TestFrame frame = QuadrantFrame();
  ObjectPtr<CYUVDIB> dib(new CYUVDIB);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  // The top-left quarter of the picture over the whole rectangle.
  RenderObjectParams p;
  p.cropRight = 500, p.cropBottom = 500;
  s_gl->Clear(0);
  ASSERT_EQ(dib->Render(CQVRect(0, 0, 16, 16), 0, nullptr, m_pixels, &p), 1);
  for (int y = 2; y < 12; y++)
    for (int x = 2; x < 12; x++)
      ASSERT_LE(ChannelDistance(s_gl->Pixel(x, y), QuadrantColour(0)), glharness::kYUVFlat)
          << x << "," << y;
  // Zoom 4000 around the bottom-right quadrant's centre: only it shows.
  p = RenderObjectParams();
  dib->SetZoom(4000, 750, 750);
  s_gl->Clear(0);
  ASSERT_EQ(dib->Render(CQVRect(0, 0, 16, 16), 0, nullptr, m_pixels, &p), 1);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      ASSERT_LE(ChannelDistance(s_gl->Pixel(x, y), QuadrantColour(3)), glharness::kYUVFlat)
          << x << "," << y;
}

TEST_F(YUVDrawTest, FadedFramesBlendStraightAlpha) {
  TestFrame frame(16, 16);
  frame.Fill(100, 90, 180);
  ObjectPtr<CYUVDIB> dib(new CYUVDIB);
  dib->SetYUVFrame(frame.desc);
  dib->UpdateGL();
  const uint32_t background = 0xFF20C040;
  const glharness::RGBA colour = Standard(100, 90, 180, YUVRange::kLimited);
  for (int alpha : {255, 200}) {
    SCOPED_TRACE(alpha);
    s_gl->Clear(background);
    SentinelBlend(alpha < 255 ? false : true);
    RenderObjectParams p;
    p.alpha = alpha;
    ASSERT_EQ(dib->Render(CQVRect(0, 0, 16, 16), 0, nullptr, m_pixels, &p), 1);
    const GLState state = State();
    const int program = alpha < 255 ? 0 : 1;
    EXPECT_EQ(state.program, g_pShaderYUV422->m_yuv[program].name);
    EXPECT_EQ(state.blend, alpha < 255);
    if (alpha < 255) {
      EXPECT_EQ(state.src, GL_SRC_ALPHA);
      EXPECT_EQ(state.dst, GL_ONE_MINUS_SRC_ALPHA);
    }
    glharness::RGBA src = colour;
    src.a = alpha / 255.0;
    const uint32_t want = glharness::FromRGBA(
        glharness::Blend(src, glharness::ToRGBA(background), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_LE(ChannelDistance(s_gl->Pixel(7, 7) | 0xFF000000u, want | 0xFF000000u),
              glharness::kShaderBlend)
        << std::hex << s_gl->Pixel(7, 7) << " want " << want;
  }
}

// Bi-planar frames: a Y texture and one luminance-alpha texture of Cb (in
// luminance) and Cr (in alpha).
TEST_F(YUVDrawTest, BiPlanarOpaqueAndObscured) {
  const uint8_t y = 150, cb = 80, cr = 190;
  std::vector<uint8_t> luma(16 * 16, y), chroma;
  for (int i = 0; i < 8 * 8; i++) chroma.insert(chroma.end(), {cb, cr});
  auto texture = [&](GLenum format, int side, const std::vector<uint8_t>& bytes) {
    GLuint t = 0;
    glGenTextures(1, &t);
    m_textures.push_back(t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, side, side, 0, format, GL_UNSIGNED_BYTE,
                 bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  };
  const GLuint texY = texture(GL_LUMINANCE, 16, luma);
  const GLuint texUV = texture(GL_LUMINANCE_ALPHA, 8, chroma);
  const GLuint quad = Quad(0, 0, 16, 16);
  const glharness::RGBA rgb = Standard(y, cb, cr, YUVRange::kLimited);

  s_gl->Clear(0);
  g_pShaderYUV422->DrawBiPlanar(nullptr, m_pixels, 255, quad, texY, texUV, 0, GL_TRIANGLE_STRIP, 4);
  EXPECT_EQ(State().program, g_pShaderYUV422->m_yuv[3].name);
  EXPECT_LE(ChannelDistance(s_gl->Pixel(7, 7), glharness::FromRGBA(rgb)), glharness::kYUVFlat);

  // Obscure 255: only the brightness, in blue. The mean is of the colour
  // before it is clamped to the screen's range.
  const double luma01 = (y - 16.0) / 219.0, pb = (cb - 128.0) / 224.0, pr = (cr - 128.0) / 224.0;
  const double r = luma01 + 1.402 * pr, b = luma01 + 1.772 * pb;
  const double g = (luma01 - 0.299 * r - 0.114 * b) / 0.587;
  const double mean = (r + g + b) / 3.0;
  s_gl->Clear(0);
  g_pShaderYUV422->DrawBiPlanar(nullptr, m_pixels, 255, quad, texY, texUV, 255, GL_TRIANGLE_STRIP,
                                4);
  EXPECT_EQ(State().program, g_pShaderYUV422->m_yuv[4].name);
  EXPECT_LE(ChannelDistance(s_gl->Pixel(7, 7), glharness::FromRGBA({0, 0, mean, 1})),
            glharness::kYUVFlat)
      << std::hex << s_gl->Pixel(7, 7);
}

TEST_F(YUVDrawTest, ConversionsOfTheCodings) {
  // The conversion the programs get, against the standard one, for every
  // coding and a spread of samples.
  for (YUVRange range : {YUVRange::kLimited, YUVRange::kFull}) {
    for (YUVMatrix matrix : {YUVMatrix::kBT601, YUVMatrix::kBT709}) {
      const YUVConversion c = GetYUVConversion({range, matrix});
      for (int y = 0; y < 256; y += 17) {
        for (int cb = 0; cb < 256; cb += 51) {
          for (int cr = 5; cr < 256; cr += 50) {
            const double s[3] = {y / 255.0 - c.offset[0], cb / 255.0 - c.offset[1],
                                 cr / 255.0 - c.offset[2]};
            double out[3];
            for (int row = 0; row < 3; row++)
              out[row] = c.matrix[row] * s[0] + c.matrix[3 + row] * s[1] + c.matrix[6 + row] * s[2];
            const glharness::RGBA want = Standard(y, cb, cr, range, matrix);
            auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
            EXPECT_NEAR(clamp(out[0]), want.r, 1e-5);
            EXPECT_NEAR(clamp(out[1]), want.g, 1e-5);
            EXPECT_NEAR(clamp(out[2]), want.b, 1e-5);
          }
        }
      }
    }
  }
}

TEST_F(YUVDrawTest, ExternalImageShaderOnlyWithTheExtension) {
  EXPECT_EQ(g_pShaderOES != nullptr, ExternalImageAvailable());
  ASSERT_NE(g_pShaderYUV422, nullptr);
  for (const auto& program : g_pShaderYUV422->m_yuv) EXPECT_NE(program.name, -1);
}

}  // namespace
