// CPlanLayout: one floor of a plan: its entities in stored order, the draw
// order, the floor's base elevation and height, an alpha and a view index,
// with the message and file forms.
//
// A layout has no lock: the plan view owns it and its entities. Deleting a
// layout deletes its entities, which may happen on any thread (see
// planentity.h).
#pragma once

#include <stdint.h>

#include <vector>

#include "plan/planentity.h"
#include "util/qvstring.h"

class CPlanLayout {
 public:
  using EntityFactory = CPlanLayoutEntity* (*)();

  CPlanLayout();
  CPlanLayout(const CPlanLayout&) = delete;
  CPlanLayout& operator=(const CPlanLayout&) = delete;
  virtual ~CPlanLayout();

  // Union of the entities' bounds; (0, 0, 1, 1) without entities.
  virtual CQVRect GetBounds();
  // Union of the entities' rotated bounds about (500, 500); (0, 0, 0, 0)
  // for a layout with alpha 0 or less.
  virtual CQVRect GetRotatedBounds(float degrees);
  virtual void Offset(int32_t dx, int32_t dy);

  // Makes the entity of a type code with its class defaults and appends it;
  // null for codes without a class (5, above 10).
  CPlanLayoutEntity* CreateEntity(uint32_t type);
  // Replaces the class of type code 9 or 10 (before any layout is read).
  static void RegisterEntityType(uint32_t type, EntityFactory factory);
  static CPlanLayoutEntity* MakeEntity(uint32_t type);

  void AddEntity(CPlanLayoutEntity* entity);
  void RemoveEntity(CPlanLayoutEntity* entity);
  void RemoveAll();
  uint32_t GetCount() const { return (uint32_t)m_entities.size(); }
  CPlanLayoutEntity* GetEntity(uint32_t i) const {
    return i < m_entities.size() ? m_entities[i] : nullptr;
  }

  int ReadMessage(CQVMSG& msg, uint32_t mode);
  int WriteMessage(CQVMSG& msg, uint32_t mode);
  int Read(CQVFile& file, uint32_t version, uint32_t mode);
  int Write(CQVFile& file, uint32_t version, uint32_t mode);

  // The sorted copy when one exists, else the entities in stored order;
  // GetCount() entries either way.
  CPlanLayoutEntity* const* GetDrawOrder() const;
  // Sorts by the process-wide view quadrant, or by the one given.
  void SortDrawOrder();
  void SortDrawOrder(uint32_t quadrant);
  // -1 draws a before b, 1 after, 0 keeps their stored order.
  static int CompareDrawOrder(CPlanLayoutEntity* a, CPlanLayoutEntity* b, uint32_t quadrant);

  CScreenCoordinateProvider* GetEntityScreenCoordinateProvider(int32_t i);
  CRenderDelegate* GetEntityRenderDelegate(int32_t i);

  // Nesting counts of polygons, arcs and sensor fields, then the entities
  // sorted images first, then by nesting.
  void CountOverlaps();
  static int CompareBase(const CPlanLayout* a, const CPlanLayout* b);

  int32_t m_viewIndex = -1;
  int32_t m_base = 0;
  int32_t m_floorHeight = 320;
  int32_t m_alpha = 255;
  uint32_t m_orderDirty = 1;
  CQVString m_name;

 private:
  std::vector<CPlanLayoutEntity*> m_entities;
  std::vector<CPlanLayoutEntity*> m_drawOrder;  // empty until sorted
};
