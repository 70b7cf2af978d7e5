#include <math.h>
#include <string.h>

#include <atomic>

#include "graphics/graphstore.h"
#include "plan/plangl.h"
#include "plan/planimages.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

// Written by the plan view on the render thread before its entities draw;
// read there too.
static uint32_t s_quadrant = 0;
static PlanLight s_light = {{0, 0, 0, 6000.0f}, {0, 0, 1.0f, 1.0f}};
static CPlanImageSource* s_images = nullptr;
// Set by tests while no frame draws; atomic all the same.
static std::atomic<PlanClock> s_clock{nullptr};

void CPlanGL::QueueDeleteBuffer(int32_t name) {
  if (name != kPlanNoBuffer) CGraphicStore::DeleteBuffer((uint32_t)name);
}

uint32_t GetPlanViewQuadrant() {
  return s_quadrant;
}

void SetPlanViewQuadrant(uint32_t quadrant) {
  s_quadrant = quadrant;
}

uint32_t PlanQuadrantFromAngle(float degrees) {
  float phi = fmodf(degrees, 360.0f);
  if (phi != phi) return 0;
  if (phi < 0) phi += 360.0f;
  if (phi <= 45.0f || phi >= 315.0f) return 0;
  if (phi < 135.0f) return 2;
  if (phi <= 225.0f) return 1;
  return 3;
}

const PlanLight& GetPlanLight() {
  return s_light;
}

void SetPlanLight(const PlanLight& light) {
  s_light = light;
}

void SetPlanClock(PlanClock clock) {
  s_clock = clock;
}

uint32_t GetPlanTime() {
  const PlanClock clock = s_clock.load();
  return clock ? clock() : GetTickCount();
}

CPlanImageSource* GetPlanImageSource() {
  return s_images ? s_images : GetPlanStoreImageSource();
}

void SetPlanImageSource(CPlanImageSource* source) {
  s_images = source;
}

bool PlanDigestFromText(const CQVString& text, uint8_t digest[16]) {
  if (text.GetLength() < 32) return false;
  CQVString copy(text);
  copy.ConvertTochar();
  const char* s = (char*)copy;
  // A text that does not narrow gives an empty buffer.
  if (!s || strnlen(s, 32) < 32) return false;
  for (int i = 0; i < 16; i++) digest[i] = (uint8_t)HexToInt(s + 2 * i, 2);
  return true;
}

void ReplacePlanImage(CPlanImage*& image, const CQVString& digestText, bool shared) {
  if (image) image->Release();
  image = nullptr;
  uint8_t digest[16];
  if (!PlanDigestFromText(digestText, digest)) return;
  CPlanImageSource* source = GetPlanImageSource();
  image = shared ? source->FindResourceItem(digest) : source->LoadResourceImage(digest);
}
