// The target is built with -ffp-contract=off: a fused multiply-add would
// round differently from the sums written out below.
#include "gl/glmatrix.h"

#include <math.h>
#include <string.h>

namespace {

// Degrees to radians in double, rounded to float; sine and cosine in float.
void SinCosDegrees(float degrees, float& s, float& c) {
  float radians = (float)((double)degrees * 0.017453292519943295);
  sincosf(radians, &s, &c);
}

void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// destination = source x t, through a copy so that the two may be one matrix.
void MultiplyRight(const float* source, float* destination, const float* t) {
  float copy[16];
  memcpy(copy, source, sizeof(copy));
  MatrixMultiply(destination, copy, t);
}

}  // namespace

void MatrixIdentity(float* m) {
  memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void MatrixMultiply(float* out, const float* a, const float* b) {
  for (int c = 0; c < 4; c++) {
    for (int r = 0; r < 4; r++) {
      out[4 * c + r] = ((a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1]) + a[8 + r] * b[4 * c + 2]) +
                       a[12 + r] * b[4 * c + 3];
    }
  }
}

void MatrixTransformPoint(float* out, const float* m, Point3 p) {
  float v[4];
  for (int r = 0; r < 4; r++) v[r] = ((m[r] * p.x + m[4 + r] * p.y) + m[8 + r] * p.z) + m[12 + r];
  memset(out, 0, 16 * sizeof(float));
  memcpy(out, v, sizeof(v));
}

void MatrixFrustum(float* m, float left, float right, float bottom, float top, float nearZ,
                   float farZ) {
  memset(m, 0, 16 * sizeof(float));
  m[0] = 2 * nearZ / (right - left);
  m[5] = 2 * nearZ / (top - bottom);
  m[8] = (right + left) / (right - left);
  m[9] = (top + bottom) / (top - bottom);
  m[10] = -(farZ + nearZ) / (farZ - nearZ);
  m[11] = -1.0f;
  m[14] = (farZ * -2 * nearZ) / (farZ - nearZ);
  m[15] = 0.0f;
}

void VectorNormalize(float* v) {
  float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0f) return;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

void MatrixLookAt(float* m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY,
                  float centreZ, float upX, float upY, float upZ) {
  float f[3] = {centreX - eyeX, centreY - eyeY, centreZ - eyeZ};
  float up[3] = {upX, upY, upZ};
  float s[3], u[3];
  VectorNormalize(f);
  Cross(f, up, s);
  VectorNormalize(s);
  Cross(s, f, u);
  VectorNormalize(u);
  float view[16] = {s[0], u[0], -f[0], 0.0f, s[1], u[1], -f[1], 0.0f,
                    s[2], u[2], -f[2], 0.0f, 0.0f, 0.0f, 0.0f,  1.0f};
  float t[16];
  MatrixIdentity(t);
  t[12] = -eyeX;
  t[13] = -eyeY;
  t[14] = -eyeZ;
  MatrixMultiply(m, view, t);
}

void MatrixTranslateInPlace(float* m, float x, float y, float z) {
  MatrixTranslate(m, m, x, y, z);
}

void MatrixTranslate(const float* source, float* destination, float x, float y, float z) {
  float t[16];
  MatrixIdentity(t);
  t[12] = x;
  t[13] = y;
  t[14] = z;
  MultiplyRight(source, destination, t);
}

void MatrixScale(const float* source, float* destination, float sx, float sy, float sz) {
  float t[16];
  MatrixIdentity(t);
  t[0] = sx;
  t[5] = sy;
  t[10] = sz;
  MultiplyRight(source, destination, t);
}

// The rotation that turns axis i towards axis j: elements (i, i) and (j, j)
// are c, (j, i) is s and (i, j) is -s.
static void RotateAbout(const float* source, float* destination, float degrees, int i, int j) {
  float s, c, t[16];
  SinCosDegrees(degrees, s, c);
  MatrixIdentity(t);
  t[5 * i] = c;
  t[4 * i + j] = s;
  t[4 * j + i] = -s;
  t[5 * j] = c;
  MultiplyRight(source, destination, t);
}

void MatrixRotateX(const float* source, float* destination, float degrees) {
  RotateAbout(source, destination, degrees, 1, 2);
}

void MatrixRotateY(const float* source, float* destination, float degrees) {
  RotateAbout(source, destination, degrees, 2, 0);
}

void MatrixRotateZ(const float* source, float* destination, float degrees) {
  RotateAbout(source, destination, degrees, 0, 1);
}

void MatrixRotateAxis(const float* source, float* destination, float degrees, Point3 a, Point3 b) {
  float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  VectorNormalize(u);
  float s, c;
  SinCosDegrees(degrees, s, c);
  const float t = 1.0f - c;
  const float ux = u[0], uy = u[1], uz = u[2];
  float r[16] = {};
  r[0] = ux * ux + (uy * uy + uz * uz) * c;
  r[1] = ux * uy * t - uz * s;
  r[2] = ux * uz * t + uy * s;
  r[4] = ux * uy * t + uz * s;
  r[5] = uy * uy + (ux * ux + uz * uz) * c;
  r[6] = uy * uz * t - ux * s;
  r[8] = ux * uz * t - uy * s;
  r[9] = uy * uz * t + ux * s;
  r[10] = uz * uz + (ux * ux + uy * uy) * c;
  r[15] = 1.0f;
  MultiplyRight(source, destination, r);
}
