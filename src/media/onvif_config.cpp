#include "media/onvif_config.h"

#include <string.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "util/qvfile.h"

// --- stream record ----------------------------------------------------------------

CONVIFStreamRecord::CONVIFStreamRecord() : m_values{0, 0, 0, 0, 0, 0, 0, 4} {}

int CONVIFStreamRecord::ReadMessage(CQVMSG* msg) {
  m_first = msg->GetString();
  for (uint32_t& v : m_values) v = msg->GetDWord();
  return !msg->HasError();
}

int CONVIFStreamRecord::WriteMessage(CQVMSG* msg) const {
  int ok = msg->WriteString(m_first);
  for (uint32_t v : m_values) ok = ok && msg->WriteInt(v);
  return ok;
}

int CONVIFStreamRecord::ReadFile(CQVFile* file, uint32_t version) {
  if (!file->ReadString(&m_first)) return 0;
  if (version >= kSecondStringVersion && !file->ReadString(&m_second)) return 0;
  for (uint32_t& v : m_values)
    if (!file->ReadDWord(v)) return 0;
  return 1;
}

int CONVIFStreamRecord::WriteFile(CQVFile* file) const {
  int ok = file->WriteString(m_first) && file->WriteString(m_second);
  for (uint32_t v : m_values) ok = ok && file->WriteDWord(v);
  return ok;
}

// --- user settings ----------------------------------------------------------------

const char CONVIFUserSettings::kDefaultName[] = "<DEFAULT>";

CONVIFUserSettings::CONVIFUserSettings() : m_value(1), m_next(nullptr) {}

int CONVIFUserSettings::IsDefault() const {
  return m_strings[2].Compare(kDefaultName) == 0;
}

int CONVIFUserSettings::ReadMessage(CQVMSG* msg) {
  for (CQVString& s : m_strings) s = msg->GetString();
  m_value = msg->GetDWord();
  return m_stream.ReadMessage(msg);
}

int CONVIFUserSettings::WriteMessage(CQVMSG* msg) const {
  int ok = 1;
  for (const CQVString& s : m_strings) ok = ok && msg->WriteString(s);
  return ok && msg->WriteInt(m_value) && m_stream.WriteMessage(msg);
}

int CONVIFUserSettings::ReadFile(CQVFile* file, uint32_t version) {
  for (CQVString& s : m_strings)
    if (!file->ReadString(&s)) return 0;
  return file->ReadDWord(m_value) && m_stream.ReadFile(file, version);
}

int CONVIFUserSettings::WriteFile(CQVFile* file) const {
  int ok = 1;
  for (const CQVString& s : m_strings) ok = ok && file->WriteString(s);
  return ok && file->WriteDWord(m_value) && m_stream.WriteFile(file);
}

// --- user configuration -----------------------------------------------------------

CONVIFUserConfig::CONVIFUserConfig() : m_head(nullptr) {}

CONVIFUserConfig::~CONVIFUserConfig() {
  Clear();
}

void CONVIFUserConfig::Clear() {
  while (m_head) {
    CONVIFUserSettings* next = m_head->m_next;
    delete m_head;
    m_head = next;
  }
}

int CONVIFUserConfig::GetCount() const {
  int n = 0;
  for (CONVIFUserSettings* p = m_head; p; p = p->m_next) n++;
  return n;
}

CONVIFUserSettings* CONVIFUserConfig::GetAt(int index) const {
  CONVIFUserSettings* p = m_head;
  for (int i = 0; p && i < index; i++) p = p->m_next;
  return index < 0 ? nullptr : p;
}

int CONVIFUserConfig::IndexOf(const CQVString& name) const {
  int i = 0;
  for (CONVIFUserSettings* p = m_head; p; p = p->m_next, i++)
    if (p->m_strings[1].Compare(name) == 0) return i;
  return 0;
}

CONVIFUserSettings* CONVIFUserConfig::Find(const CQVString& name) const {
  for (CONVIFUserSettings* p = m_head; p; p = p->m_next)
    if (p->m_strings[1].Compare(name) == 0) return p;
  return nullptr;
}

CONVIFUserSettings* CONVIFUserConfig::AddNew() {
  CONVIFUserSettings* record = new CONVIFUserSettings();
  CONVIFUserSettings** link = &m_head;
  while (*link) link = &(*link)->m_next;
  *link = record;
  return record;
}

void CONVIFUserConfig::Remove(CONVIFUserSettings* record) {
  for (CONVIFUserSettings** link = &m_head; *link; link = &(*link)->m_next) {
    if (*link == record) {
      *link = record->m_next;
      delete record;
      return;
    }
  }
}

int CONVIFUserConfig::ReadMessage(CQVMSG* msg) {
  Clear();
  m_name = msg->GetString();
  uint32_t count = msg->GetDWord();
  if (msg->HasError()) return 0;
  for (uint32_t i = 0; i < count; i++) {
    CONVIFUserSettings* record = AddNew();
    if (!record->ReadMessage(msg)) {
      Remove(record);
      return 0;
    }
  }
  return 1;
}

int CONVIFUserConfig::WriteMessage(CQVMSG* msg) const {
  int ok = msg->WriteString(m_name) && msg->WriteInt((uint32_t)GetCount());
  for (CONVIFUserSettings* p = m_head; ok && p; p = p->m_next) ok = p->WriteMessage(msg);
  return ok;
}

int CONVIFUserConfig::ReadFile(CQVFile* file, uint32_t version) {
  Clear();
  if (version >= kNameVersion && !file->ReadString(&m_name)) return 0;
  uint32_t count = 0;
  if (!file->ReadDWord(count)) return 0;
  for (uint32_t i = 0; i < count; i++) {
    CONVIFUserSettings* record = AddNew();
    if (!record->ReadFile(file, version)) {
      Remove(record);
      return 0;
    }
  }
  return 1;
}

int CONVIFUserConfig::WriteFile(CQVFile* file) const {
  int ok = file->WriteString(m_name) && file->WriteDWord((uint32_t)GetCount());
  for (CONVIFUserSettings* p = m_head; ok && p; p = p->m_next) ok = p->WriteFile(file);
  return ok;
}

// --- encoders ---------------------------------------------------------------------

CEncoderConfig::CEncoderConfig() : m_head(nullptr) {}

CEncoderConfig::~CEncoderConfig() {
  Clear();
}

void CEncoderConfig::Clear() {
  while (m_head) {
    CEncoderEntry* next = m_head->m_next;
    delete m_head;
    m_head = next;
  }
}

int CEncoderConfig::IndexOf(const CQVString& name) const {
  int i = 0;
  for (CEncoderEntry* p = m_head; p; p = p->m_next, i++)
    if (p->m_strings[1].Compare(name) == 0) return i;
  return kNotFound;
}

CEncoderEntry* CEncoderConfig::GetAt(int index) const {
  CEncoderEntry* p = m_head;
  for (int i = 0; p && i < index; i++) p = p->m_next;
  return index < 0 ? nullptr : p;
}

CEncoderEntry* CEncoderConfig::Find(const CQVString& name) const {
  int i = IndexOf(name);
  return i == kNotFound ? nullptr : GetAt(i);
}

CEncoderEntry* CEncoderConfig::AddNew() {
  CEncoderEntry* entry = new CEncoderEntry();
  CEncoderEntry** link = &m_head;
  while (*link) link = &(*link)->m_next;
  *link = entry;
  return entry;
}

const char* H264ProfileName(int index) {
  static const char* const kNames[] = {"Baseline", "Main", "Extended", "High"};
  return index >= 0 && index < 4 ? kNames[index] : "-";
}

// --- echo canceller ---------------------------------------------------------------

CEchoCan::CEchoCan(uint32_t first, uint32_t second)
    : m_first(first), m_second(second), m_buffer(new int16_t[kCapacity]), m_fill(0) {}

CEchoCan::~CEchoCan() {
  delete[] m_buffer;
}

void CEchoCan::AddFarEnd(const int16_t* samples, int count) {
  if (!samples || count < 1) return;
  m_lock.Lock();
  if (m_fill > kTrimAbove) {
    int drop = std::min(m_fill, count);
    memmove(m_buffer, m_buffer + drop, (size_t)(m_fill - drop) * sizeof(int16_t));
    m_fill -= drop;
  }
  // A block larger than the room left keeps its newest samples and as many
  // of the held ones as still fit.
  if (count >= kCapacity) {
    memcpy(m_buffer, samples + (count - kCapacity), (size_t)kCapacity * sizeof(int16_t));
    m_fill = kCapacity;
  } else {
    int excess = m_fill + count - kCapacity;
    if (excess > 0) {
      memmove(m_buffer, m_buffer + excess, (size_t)(m_fill - excess) * sizeof(int16_t));
      m_fill -= excess;
    }
    memcpy(m_buffer + m_fill, samples, (size_t)count * sizeof(int16_t));
    m_fill += count;
  }
  m_lock.Unlock();
}

int CEchoCan::GetFill() {
  m_lock.Lock();
  int n = m_fill;
  m_lock.Unlock();
  return n;
}

std::vector<int16_t> CEchoCan::GetSamples() {
  m_lock.Lock();
  std::vector<int16_t> out(m_buffer, m_buffer + m_fill);
  m_lock.Unlock();
  return out;
}
