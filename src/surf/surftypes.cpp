#include "surf/surftypes.h"

#include <atomic>

#include "surf/surf.h"
#include "surf/surf_button.h"
#include "surf/surf_livebg.h"
#include "surf/surf_rect.h"

void SurfRegisterWidgetTypes(std::atomic<SurfFactory>* entries);

namespace {

CSurf* MakePlain(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t code) {
  return new CSurf(parent, id, r0, r1, 0);
}

CSurf* MakeRect(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1, uint32_t code) {
  // Code 39 is a plain blue rectangle that reads no payload.
  if (code == 39) return new CSurfRect(parent, id, r0, r1, 0xFF0000, 0);
  return new CSurfRect(parent, id, r0, r1, 0, code);
}

CSurf* MakeLiveBackground(CSurf* parent, uint32_t id, const CQVRect& r0, const CQVRect& r1,
                          uint32_t code) {
  return new CSurfLiveBackground(parent, id, r0, r1, code);
}

struct Table {
  std::atomic<SurfFactory> entries[256];
  Table() {
    for (auto& e : entries) e.store(nullptr);
    entries[0] = MakePlain;
    for (uint32_t code : {1u, 39u, 41u, 47u, 58u, 69u}) entries[code] = MakeRect;
    for (uint32_t code : {4u, 8u, 12u, 23u, 26u, 27u, 31u, 48u, 53u, 59u, 71u})
      entries[code] = MakeButtonSurf;
    for (uint32_t code : {49u, 65u}) entries[code] = MakeLiveBackground;
    SurfRegisterWidgetTypes(entries);
  }
};

Table& GetTable() {
  static Table table;
  return table;
}

}  // namespace

void RegisterSurfType(uint32_t code, SurfFactory factory) {
  if (code < 256) GetTable().entries[code].store(factory);
}

SurfFactory FindSurfType(uint32_t code) {
  return code < 256 ? GetTable().entries[code].load() : nullptr;
}
