#include "plan/planlayout_view.h"

#include "comm/qvmsg.h"
#include "util/qvfile.h"

int CPlanLayoutView::Read(CQVFile& f, uint32_t version) {
  uint32_t first = 0, second = 0, count = 0;
  if (!f.ReadDWord(first) || !f.ReadDWord(second)) return 0;
  m_first = first;
  m_second = second;
  CQVString name;
  if (!f.ReadString(&name)) return 0;
  m_name = name;
  if (!f.ReadDWord(count) || count > kMaxIndices) return 0;
  uint32_t indices[kMaxIndices];
  for (uint32_t i = 0; i < count; i++)
    if (!f.ReadDWord(indices[i])) return 0;
  for (uint32_t i = 0; i < count; i++) m_indices[i] = indices[i];
  m_count = count;
  if (version >= 1370) {
    int32_t third = 0;
    if (!f.ReadInt(third)) return 0;
    m_third = third;
  }
  return 1;
}

int CPlanLayoutView::Write(CQVFile& f) {
  int ok = f.WriteDWord(m_first) & f.WriteDWord(m_second) & f.WriteString(m_name);
  ok &= f.WriteDWord(m_count);
  for (uint32_t i = 0; i < m_count; i++) ok &= f.WriteDWord(m_indices[i]);
  return ok & f.WriteInt(m_third);
}

int CPlanLayoutView::ReadMessage(CQVMSG& msg) {
  m_second = (uint32_t)msg.GetInt();
  m_name = msg.GetString();
  m_third = msg.GetInt();
  const int32_t count = msg.GetInt();
  if (count >= 0 && (uint32_t)count <= kMaxIndices) {
    uint32_t indices[kMaxIndices];
    for (int32_t i = 0; i < count; i++) indices[i] = (uint32_t)msg.GetInt();
    if (msg.HasError()) return 0;
    for (int32_t i = 0; i < count; i++) m_indices[i] = indices[i];
    m_count = (uint32_t)count;
  }
  return !msg.HasError();
}

int CPlanLayoutView::WriteMessage(CQVMSG& msg) {
  int ok = msg.WriteInt(m_second) & msg.WriteString(m_name) & msg.WriteInt((uint32_t)m_third);
  ok &= msg.WriteInt(m_count);
  for (uint32_t i = 0; i < m_count; i++) ok &= msg.WriteInt(m_indices[i]);
  return ok;
}

void CPlanLayoutView::AddIndex(uint32_t index) {
  if (m_count < kMaxIndices) m_indices[m_count++] = index;
}

uint32_t CPlanLayoutView::GetIndex(int32_t i) const {
  return i >= 0 && (uint32_t)i < m_count ? m_indices[i] : kNone;
}

bool CPlanLayoutView::HasIndex(uint32_t value) const {
  for (uint32_t i = 0; i < m_count; i++)
    if (m_indices[i] == value) return true;
  return false;
}
