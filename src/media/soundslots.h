// `CSoundSlots`: the 32 sound slots and the click sound that the main window
// owns, filled and played by controller messages (20128, 20159, 20160,
// 20163, 20164). Sounds play through the client audio player.
//
// Locking: m_lock guards the slots and the click sound; it is held while a
// sound is handed to the player (the player's locks come after it).
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>

class CClientAudioPlayer;
class CQVMSG;
class CQVWAV;
class CResourceManager;

class CSoundSlots {
 public:
  static constexpr uint32_t kSlots = 32;
  static constexpr uint32_t kResourceType = 1;

  // The cache may be null (20163 then only empties the slot, 20164 stores
  // nothing).
  CSoundSlots(CClientAudioPlayer* player, CResourceManager* cache);
  ~CSoundSlots();
  CSoundSlots(const CSoundSlots&) = delete;
  CSoundSlots& operator=(const CSoundSlots&) = delete;

  void OnClickSoundMsg(CQVMSG* msg);  // 20128
  void OnSetSlotMsg(CQVMSG* msg);     // 20159
  void OnSaveSlotMsg(CQVMSG* msg);    // 20164
  void OnLoadSlotMsg(CQVMSG* msg);    // 20163
  void OnPlaySlotMsg(CQVMSG* msg);    // 20160

  // Unless the player's output plays or the player is open. 1 when played.
  int PlayClickSound();

  // For tests and the main window: whether a slot holds a sound.
  int HasSound(uint32_t slot);
  // The slot's sound's volume, -1 when empty.
  int GetSlotVolume(uint32_t slot);
  int HasClickSound();

 private:
  // 1 when the slot message may change anything: a slot below 32, and the
  // player's output not playing.
  int SlotUsable(uint32_t slot);
  void SetSlot(uint32_t slot, const uint8_t* bytes, uint32_t length);

  CClientAudioPlayer* m_player;
  CResourceManager* m_cache;
  std::mutex m_lock;
  std::unique_ptr<CQVWAV> m_slots[kSlots];
  std::unique_ptr<CQVWAV> m_click;
};
