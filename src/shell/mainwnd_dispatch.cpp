// The main window's controller message dispatcher: the first look at every
// received message (queue mode, coalescing, the message thread's queue) and
// one routing table from message id to the part of the client that owns it.
#include <stdio.h>

#include <array>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "comm/tunnelserver.h"
#include "comm/turnstreampool.h"
#include "graphics/fontswitch.h"
#include "graphics/graphstore.h"
#include "media/clientaudioplayer.h"
#include "media/rtspaudio.h"
#include "media/rtspserver.h"
#include "media/soundslots.h"
#include "platform/browser.h"
#include "shell/mainwnd.h"
#include "surf/surfdispatch.h"
#include "util/qvtime.h"

namespace {

constexpr uint16_t kMsgCommand = 20120;
constexpr uint16_t kMsgImageData = 20125;
constexpr uint16_t kMsgQueueMode = 20151;
constexpr uint16_t kMsgImageAck = 20203;
constexpr uint16_t kMsgStreamInfo = 20300;
constexpr uint32_t kSubIntercom = 3;
constexpr uint32_t kSubStunTable = 8;

// The routing table: every id the dispatcher acts on, by owner, besides the
// surface tree's rows (CSurfDispatch's table). Ids that are not listed
// (among them 20151, which OnMessage reads) are ignored. 20300 is split
// further by its payload (RouteOf).
struct Route {
  uint16_t first, last;
  DispatchOwner owner;
};
constexpr Route kRoutes[] = {
    // Sounds and audio.
    {5013, 5014, OWNER_PLAYER},
    {5067, 5067, OWNER_PLAYER},
    {5071, 5071, OWNER_PLAYER},
    {5500, 5500, OWNER_PLAYER},
    {5511, 5511, OWNER_PLAYER},
    {6004, 6004, OWNER_PLAYER},
    {6006, 6006, OWNER_PLAYER},
    {20129, 20130, OWNER_PLAYER},
    {20139, 20139, OWNER_PLAYER},
    {20141, 20142, OWNER_PLAYER},
    {20128, 20128, OWNER_SOUNDS},
    {20159, 20160, OWNER_SOUNDS},
    {20163, 20164, OWNER_SOUNDS},
    {20158, 20158, OWNER_INTERCOM},
    {21225, 21225, OWNER_INTERCOM},
    {20162, 20162, OWNER_MEDIA_SERVER},
    // Graphic store, fonts, relay streams.
    {20110, 20112, OWNER_GRAPHIC_STORE},
    {20166, 20167, OWNER_GRAPHIC_STORE},
    {20173, 20175, OWNER_GRAPHIC_STORE},
    {20186, 20186, OWNER_GRAPHIC_STORE},
    {8301, 8301, OWNER_FONTS},
    {20123, 20123, OWNER_FONTS},
    {20131, 20131, OWNER_FONTS},
    {20156, 20156, OWNER_FONTS},
    {21222, 21223, OWNER_STREAM_POOL},
    // The window's own rows, files and devices.
    {20001, 20001, OWNER_WINDOW},
    {20155, 20155, OWNER_WINDOW},
    {20161, 20161, OWNER_WINDOW},
    {20169, 20169, OWNER_WINDOW},
    {20226, 20226, OWNER_WINDOW},
    {20247, 20247, OWNER_WINDOW},
    {21129, 21129, OWNER_WINDOW},
    {21221, 21221, OWNER_WINDOW},
    {20134, 20135, OWNER_FILES},
    {21205, 21205, OWNER_FILES},
    {21127, 21127, OWNER_DEVICE},
};

// The table spread over every id once, so a message costs one look-up.
const std::array<uint8_t, 65536>& OwnerById() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (const Route& r : kRoutes)
      for (uint32_t id = r.first; id <= r.last; ++id) t[id] = r.owner;
    // The surface tree's rows, as its dispatcher lists them.
    for (size_t i = 0; i < CSurfDispatch::RowCount(); ++i)
      t[CSurfDispatch::RowId(i)] = OWNER_SURFACES;
    return t;
  }();
  return table;
}

// The index-th u32 of the payload without moving the read position (which
// also leaves the message's error flag alone); false when it is not there.
bool PeekWord(const CQVMSG* msg, uint32_t index, uint32_t* out) {
  const uint8_t* p = msg->GetPayload();
  uint32_t at = index * 4;
  if (!p || msg->GetLength() < at + 4) return false;
  p += at;
  *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  return true;
}

}  // namespace

DispatchOwner CMainWnd::RouteOf(const CQVMSG* msg) {
  if (!msg) return OWNER_NONE;
  if (msg->GetMsgId() != kMsgStreamInfo) return (DispatchOwner)OwnerById()[msg->GetMsgId()];
  uint32_t target = 0, sub = 0;
  if (!PeekWord(msg, 0, &target)) return OWNER_NONE;
  if (target != 0) return OWNER_SURFACES;
  if (!PeekWord(msg, 1, &sub)) return OWNER_NONE;
  if (sub == kSubIntercom) return OWNER_INTERCOM;
  if (sub == kSubStunTable) return OWNER_STUN_TABLE;
  return OWNER_MEDIA_SERVER;
}

// --- The first look -----------------------------------------------------------------

void CMainWnd::OnMessage(CQVMSG* msg) {
  if (!msg) return;
  uint16_t id = msg->GetMsgId();
  if (id == kMsgQueueMode) {
    m_queueMode.store(msg->GetDWord());
    msg->Rewind();
  }
  // Only the newest command or picture of a surface waits in the queue.
  const bool coalesce = id == kMsgCommand || id == kMsgImageData;
  const bool queue = m_queueMode.load() == 1;
  // Mode 0 with nothing queued (the rule while the controller does not ask
  // for queueing): nothing to drop, nothing to queue, no lock.
  if (!queue && (!coalesce || m_queued.load(std::memory_order_acquire) == 0)) {
    DispatchMessage(msg);
    return;
  }
  uint32_t acks[kMaxQueuedMessages];
  int ackCount = 0;
  bool start = false, wake = false;
  bool queued = TakeInLocked(msg, coalesce, queue, acks, &ackCount, &start, &wake);
  StartOrWakeMessageThread(start, wake);
  for (int i = 0; i < ackCount; ++i) {
    CQVMSG ack(0, kMsgImageAck, 4, 0);
    ack.WriteInt(acks[i]);
    SendToController(&ack);
  }
  if (queued) return;
  // The acknowledgements of the dropped copies went out before the new copy
  // can be dispatched. A full queue (or one closing) dispatches on the
  // calling thread.
  if (queue && ackCount > 0 && QueueMessage(msg)) return;
  DispatchMessage(msg);
}

bool CMainWnd::TakeInLocked(CQVMSG* msg, bool coalesce, bool queue, uint32_t* acks,
                            int* ackCount, bool* start, bool* wake) {
  uint32_t key = 0;
  // A message without a surface id takes part in no coalescing.
  if (coalesce && !PeekWord(msg, 0, &key)) coalesce = false;
  uint16_t id = msg->GetMsgId();
  std::lock_guard<std::mutex> hold(m_queueLock);
  if (coalesce) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_messageCount; ++i) {
      CQVMSG* queued = m_messages[i];
      uint32_t k = 0;
      if (queued->GetMsgId() != id || !PeekWord(queued, 0, &k) || k != key) {
        m_messages[kept++] = queued;
        continue;
      }
      // A picture that came over a relay stream is never acknowledged.
      if (id == kMsgImageData && !queued->GetRelayMark()) acks[(*ackCount)++] = k;
      RecycleLocked(queued);
    }
    m_messageCount = kept;
    m_queued.store(kept, std::memory_order_release);
  }
  if (!queue || (ackCount && *ackCount > 0) || m_closing || m_messageCount >= kMaxQueuedMessages) return false;
  CQVMSG* copy = CopyForQueueLocked(msg);
  if (!copy) return false;
  m_messages[m_messageCount++] = copy;
  m_queued.store(m_messageCount, std::memory_order_release);
  // The running mark is cleared only under this lock with the queue empty,
  // so a thread that is marked will see this message.
  if (!m_messageThreadRunning) {
    m_messageThreadRunning = true;
    m_messageThreadAlive.store(1);
    *start = true;
  } else if (m_messageThreadSleeping) {
    // A thread at work takes this message after the one it runs.
    m_messageThreadSleeping = false;
    *wake = true;
  }
  return true;
}

// --- Routing ------------------------------------------------------------------------

void CMainWnd::DispatchMessage(CQVMSG* msg) {
  if (!msg) return;
  DispatchOwner owner = RouteOf(msg);
  if (owner != OWNER_NONE) Deliver(owner, msg);
}

void CMainWnd::Deliver(DispatchOwner owner, CQVMSG* msg) {
  uint16_t id = msg->GetMsgId();
  switch (owner) {
    case OWNER_SURFACES:
      m_surfDispatch->Dispatch(msg);
      return;
    case OWNER_GRAPHIC_STORE:
      if (CGraphicStore* store = GetGraphicStore()) store->OnMessage(msg);
      return;
    case OWNER_FONTS:
      m_fonts->OnMessage(msg);
      return;
    case OWNER_STREAM_POOL:
      m_streamPool->OnMessage(msg);
      return;
    case OWNER_PLAYER:
      switch (id) {
        case 5013:
          m_player->OnPCMMsg(msg);
          return;
        case 5014:
          m_player->OnCloseWhenDrainedMsg(msg);
          return;
        case 5067:
          m_player->OnStreamFormatMsg(msg);
          return;
        case 5071:
          m_player->OnStopMsg(msg);
          return;
        case 5500:
          m_player->OnPingMsg(msg);
          return;
        case 5511:
          m_player->OnStreamFormatNoOffsetMsg(msg);
          return;
        case 6004:
          m_player->OnPCMCountMsg(msg);
          return;
        case 6006:
          m_player->OnMuLawMsg(msg);
          return;
        case 20129:
          m_player->OnOpenMsg(msg);
          return;
        case 20130:
          m_player->OnCloseMsg(msg);
          return;
        case 20139:
          m_player->OnVolumeMsg(msg);
          return;
        case 20141:
          m_player->OnStartCaptureMsg(msg);
          return;
        case 20142:
          m_player->OnStopCaptureMsg(msg);
          return;
      }
      return;
    case OWNER_SOUNDS:
      switch (id) {
        case 20128:
          m_sounds->OnClickSoundMsg(msg);
          return;
        case 20159:
          m_sounds->OnSetSlotMsg(msg);
          return;
        case 20160:
          m_sounds->OnPlaySlotMsg(msg);
          return;
        case 20163:
          m_sounds->OnLoadSlotMsg(msg);
          return;
        case 20164:
          m_sounds->OnSaveSlotMsg(msg);
          return;
      }
      return;
    case OWNER_INTERCOM:
      if (id != kMsgStreamInfo) {
        m_intercom->OnMessage(msg);
      } else {
        msg->Skip(8);  // target and sub-code
        m_intercom->OnSTUNReply((int)kSubIntercom, msg);
      }
      return;
    case OWNER_MEDIA_SERVER:
      if (id != kMsgStreamInfo) {
        uint32_t mode = msg->GetDWord(), parameter = msg->GetDWord();
        m_mediaServer->SetEchoParams(mode, parameter);
      } else {
        msg->Skip(4);
        uint32_t sub = msg->GetDWord();
        m_mediaServer->OnMessage(sub, msg);
      }
      return;
    case OWNER_STUN_TABLE:
      msg->Skip(8);
      // A table cut short would be read past the message: nothing applied.
      if (msg->GetLength() - msg->GetPosition() < kStunServerTableSize) {
        printf("STUN server table: %u bytes, %u expected\n", msg->GetLength() - msg->GetPosition(),
               (unsigned)kStunServerTableSize);
        return;
      }
      SetStunServerTable(msg->GetReadPtr());
      return;
    case OWNER_WINDOW:
      OnOwnMessage(msg);
      return;
    case OWNER_FILES:
      if (id == 20134)
        OnFileSaveRequest(msg);
      else if (id == 20135)
        OnFileSaveData(msg);
      else
        OnFileOpenRequest(msg);
      return;
    case OWNER_DEVICE:
      OnLocalDeviceRequest(msg);
      return;
    case OWNER_NONE:
    case OWNER_COUNT:
      return;
  }
}

// --- The window's own rows -------------------------------------------------------------

void CMainWnd::OnOwnMessage(CQVMSG* msg) {
  switch (msg->GetMsgId()) {
    case 20001: {
      uint32_t session = 0;
      if (msg->ReadDWord(&session)) m_sessionId.store(session);
      return;
    }
    case 20155: {
      uint32_t a = msg->GetDWord(), b = msg->GetDWord();
      SendPair(20155, a, b, 2);
      return;
    }
    case 20161: {
      uint32_t size = msg->GetDWord(), offset = msg->GetDWord(), positions = msg->GetDWord();
      SetCameraParameters(size, offset, positions);
      return;
    }
    case 20169:
      // The controller ends the session: camera preview, the media parts,
      // then the session loop at its next check.
      StopCamera();
      OnMediaDisconnect();
      EndSessionByController();
      return;
    case 20226: {
      CQVString url = msg->GetString();
      url.ASCIIToUTF8();
      const char* text = (const char*)(char*)url;
      // Only web pages: a controller's URL never opens a file or starts a
      // program.
      if (!IsBrowserURL(text)) {
        printf("Browser: refused URL\n");
        return;
      }
      ShellLaunchBrowser(text);
      return;
    }
    case 20247:
      OpenDeviceTunnel(msg);
      return;
    case 21129: {
      uint32_t replyId = msg->GetDWord();
      CQVTime now;
      now.GetPresentTimeMS();
      CQVMSG reply(0, 20185, 0, 0);
      reply.WriteInt(replyId);
      reply.WriteInt(31);
      reply.WriteInt(0);
      reply.WriteTime(now);
      SendToController(&reply);
      return;
    }
    case 21221: {
      uint32_t index = msg->GetDWord();
      int32_t x = msg->GetInt(), y = msg->GetInt(), w = msg->GetInt(), h = msg->GetInt();
      if (index > 1) return;
      std::lock_guard<std::mutex> hold(m_stateLock);
      m_controllerRects[index] = CQVRect(x, y, w, h);
      return;
    }
  }
}
