// The client audio player's and the sound slots' message readers on
// arbitrary payloads: the first byte picks the message, the rest is its
// payload. Devices open but never play, so the ring fills and writes fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/qvmsg.h"
#include "media/audiodevice.h"
#include "media/audioreports.h"
#include "media/clientaudioplayer.h"
#include "media/soundslots.h"

namespace {

class IdleDevice : public CAudioDevice {
 public:
  int Open(const CAudioSpec& spec, Callback cb) override {
    // A format the player asks for is always one a device could play.
    if (!spec.channels || !spec.rate || (spec.bits != 8 && spec.bits != 16)) __builtin_trap();
    if (!spec.callbackBytes || spec.callbackBytes % (spec.channels * spec.bits / 8))
      __builtin_trap();
    return 1;
  }
  int Start() override { return 1; }
  void Stop() override {}
  void Close() override {}
};

class IdleDevices : public CAudioDeviceFactory {
 public:
  std::unique_ptr<CAudioDevice> Create(int) override { return std::make_unique<IdleDevice>(); }
};

class NoReports : public CAudioReports {
 public:
  int SendReport(CQVMSG*) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static IdleDevices devices;
  static NoReports reports;
  static CClientAudioPlayer* player = [] {
    auto* p = new CClientAudioPlayer(&devices, &reports);
    p->SetWriteWaitMs(0);
    return p;
  }();
  static CSoundSlots slots(player, nullptr);
  static const uint16_t ids[] = {5067,  5511,  20129, 20130, 5013,  6004,  6006,  5014,  5071,
                                 20139, 20141, 20142, 5500,  20128, 20159, 20164, 20163, 20160};
  const uint16_t id = ids[data[0] % (sizeof ids / sizeof ids[0])];
  std::vector<uint8_t> payload(data + 1, data + size);
  CQVMSG msg(0, id, static_cast<uint32_t>(payload.size()), 0);
  msg.WriteRaw(payload.data(), static_cast<uint32_t>(payload.size()));
  msg.Rewind();
  switch (id) {
    case 5067:
      player->OnStreamFormatMsg(&msg);
      break;
    case 5511:
      player->OnStreamFormatNoOffsetMsg(&msg);
      break;
    case 20129:
      player->OnOpenMsg(&msg);
      break;
    case 20130:
      player->OnCloseMsg(&msg);
      break;
    case 5013:
      player->OnPCMMsg(&msg);
      break;
    case 6004:
      player->OnPCMCountMsg(&msg);
      break;
    case 6006:
      player->OnMuLawMsg(&msg);
      break;
    case 5014:
      player->OnCloseWhenDrainedMsg(&msg);
      break;
    case 5071:
      player->OnStopMsg(&msg);
      break;
    case 20139:
      player->OnVolumeMsg(&msg);
      break;
    case 20141:
      player->OnStartCaptureMsg(&msg);
      break;
    case 20142:
      player->OnStopCaptureMsg(&msg);
      break;
    case 5500:
      player->OnPingMsg(&msg);
      break;
    case 20128:
      slots.OnClickSoundMsg(&msg);
      break;
    case 20159:
      slots.OnSetSlotMsg(&msg);
      break;
    case 20164:
      slots.OnSaveSlotMsg(&msg);
      break;
    case 20163:
      slots.OnLoadSlotMsg(&msg);
      break;
    case 20160:
      slots.OnPlaySlotMsg(&msg);
      break;
  }
  if (player->GetQueued() > CClientAudioPlayer::kPieces) __builtin_trap();
  return 0;
}
