#include "mediasurf/statstext.h"

#include "surf/surf_text.h"
#include "util/qvstring.h"

namespace {
constexpr uint32_t kStatsTextKind = 6;
}

CSurf* CStatsText::MakeChild(CSurf* owner, uint32_t id, const CQVRect& rect0,
                             const CQVRect& rect1) {
  CSurf* child = new CSurfText(owner, id, rect0, rect1, kStatsTextKind);
  std::lock_guard<std::mutex> lock(m_lock);
  m_exists = true;
  m_childId = id;
  // A new child shows the text gathered so far.
  m_changed = true;
  return child;
}

bool CStatsText::Exists() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_exists;
}

void CStatsText::Set(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (text == m_text) return;
  m_text = text;
  m_changed = true;
}

std::string CStatsText::Get() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_text;
}

void CStatsText::Apply(CSurf* owner) {
  std::string text;
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_exists || !m_changed) return;
    m_changed = false;
    text = m_text;
    id = m_childId;
  }
  for (CSurf* c = owner->GetFirstChild(); c; c = c->GetNext()) {
    if (c->GetId() != id) continue;
    CSurfText* label = dynamic_cast<CSurfText*>(c);
    if (!label) continue;
    label->SetText(CQVString(text.c_str()));
    if (CSurf* group = label->GetGroupRoot()) group->InvalidateTextAtlas();
    return;
  }
}
