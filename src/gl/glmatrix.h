// 4x4 single-precision matrices, column-major (row r, column c at 4c + r;
// translation at 12, 13, 14), and 3-float vectors. Every transform is
// multiplied on the right of the given matrix, so the last transform named in
// a chain is the first applied to a vertex. Angles are degrees.
//
// The arithmetic order is fixed (see glmatrix.cpp): shaders, hit tests and
// the plan view must agree to the bit on the same matrix. No state, no
// allocation; safe on any thread.
#pragma once

struct Point3 {
  float x, y, z;
};

void MatrixIdentity(float* m);
// out = a x b; out must not share storage with a or b.
void MatrixMultiply(float* out, const float* a, const float* b);
// out[0..3] = m x (p, 1); out[4..15] = 0.
void MatrixTransformPoint(float* out, const float* m, Point3 p);
void MatrixFrustum(float* m, float left, float right, float bottom, float top, float nearZ,
                   float farZ);
// Scales v (3 floats) to length 1; a vector of length 0 stays as it is.
void VectorNormalize(float* v);
// Overwrites m with the viewing matrix.
void MatrixLookAt(float* m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY,
                  float centreZ, float upX, float upY, float upZ);
void MatrixTranslateInPlace(float* m, float x, float y, float z);
// The transform operations take the source first; source and destination
// may be the same matrix.
void MatrixTranslate(const float* source, float* destination, float x, float y, float z);
void MatrixScale(const float* source, float* destination, float sx, float sy, float sz);
void MatrixRotateX(const float* source, float* destination, float degrees);
void MatrixRotateY(const float* source, float* destination, float degrees);
void MatrixRotateZ(const float* source, float* destination, float degrees);
// Rotation about the direction b - a (through the origin: no caller passes
// an axis off it), turning opposite to MatrixRotateX and friends: for the
// x axis it equals MatrixRotateX of the negated angle.
void MatrixRotateAxis(const float* source, float* destination, float degrees, Point3 a, Point3 b);
