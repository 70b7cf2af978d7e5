#include "media/soundslots.h"

#include <algorithm>

#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "media/clientaudioplayer.h"
#include "media/qvwav.h"

namespace {

// A length word and the bytes that follow it, bounded by what the message
// holds (the word is the controller's, the bytes are what arrived).
uint32_t ReadBlock(CQVMSG* msg, const uint8_t** bytes) {
  const uint32_t n = msg->GetDWord();
  if (msg->HasError()) return 0;
  const uint32_t have = msg->GetLength() - std::min(msg->GetPosition(), msg->GetLength());
  const uint32_t take = std::min(n, have);
  *bytes = msg->GetReadPtr();
  msg->Skip(std::min(have, (take + 3) & ~3u));
  return take;
}

}  // namespace

CSoundSlots::CSoundSlots(CClientAudioPlayer* player, CResourceManager* cache)
    : m_player(player), m_cache(cache) {}

CSoundSlots::~CSoundSlots() {}

int CSoundSlots::SlotUsable(uint32_t slot) {
  return slot < kSlots && !(m_player && m_player->IsPlaying());
}

void CSoundSlots::SetSlot(uint32_t slot, const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::mutex> l(m_lock);
  m_slots[slot] = std::make_unique<CQVWAV>(100, bytes, length);
}

void CSoundSlots::OnClickSoundMsg(CQVMSG* msg) {
  const int volume = msg->GetInt();
  const uint8_t* bytes = nullptr;
  const uint32_t n = ReadBlock(msg, &bytes);
  if (msg->HasError()) return;
  std::lock_guard<std::mutex> l(m_lock);
  m_click = std::make_unique<CQVWAV>(volume, bytes, n);
}

void CSoundSlots::OnSetSlotMsg(CQVMSG* msg) {
  const uint32_t slot = msg->GetDWord();
  const uint8_t* bytes = nullptr;
  const uint32_t n = ReadBlock(msg, &bytes);
  if (msg->HasError() || !SlotUsable(slot)) return;
  SetSlot(slot, bytes, n);
}

void CSoundSlots::OnSaveSlotMsg(CQVMSG* msg) {
  const uint32_t slot = msg->GetDWord();
  const uint8_t* bytes = nullptr;
  const uint32_t n = ReadBlock(msg, &bytes);
  uint8_t digest[16];
  const int haveDigest = msg->ReadData(digest, sizeof digest);
  if (msg->HasError() || !SlotUsable(slot)) return;
  SetSlot(slot, bytes, n);
  if (m_cache && haveDigest) m_cache->SaveResource(digest, kResourceType, bytes, n);
}

void CSoundSlots::OnLoadSlotMsg(CQVMSG* msg) {
  const uint32_t slot = msg->GetDWord();
  uint8_t digest[16];
  if (!msg->ReadData(digest, sizeof digest) || !SlotUsable(slot)) return;
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_slots[slot].reset();
  }
  if (!m_cache) return;
  CResourceData data;
  if (m_cache->LoadResource(digest, &data)) SetSlot(slot, data.GetData(), data.GetSize());
}

void CSoundSlots::OnPlaySlotMsg(CQVMSG* msg) {
  const uint32_t slot = msg->GetDWord();
  const int volume = msg->GetInt();
  if (msg->HasError() || !SlotUsable(slot)) return;
  std::lock_guard<std::mutex> l(m_lock);
  if (!m_slots[slot]) return;
  m_slots[slot]->SetVolume(volume);
  m_slots[slot]->Play(m_player);
}

int CSoundSlots::PlayClickSound() {
  if (!m_player || m_player->IsPlaying() || m_player->IsOpen()) return 0;
  std::lock_guard<std::mutex> l(m_lock);
  return m_click ? m_click->Play(m_player) : 0;
}

int CSoundSlots::HasSound(uint32_t slot) {
  std::lock_guard<std::mutex> l(m_lock);
  return slot < kSlots && m_slots[slot] != nullptr;
}

int CSoundSlots::GetSlotVolume(uint32_t slot) {
  std::lock_guard<std::mutex> l(m_lock);
  return slot < kSlots && m_slots[slot] ? m_slots[slot]->GetVolume() : -1;
}

int CSoundSlots::HasClickSound() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_click != nullptr;
}
