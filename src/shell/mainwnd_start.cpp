// Session start: the query that opens a controller session (20000, or 20002
// in mode 1) with the client's geometry, scale, bitmap-font size, the local
// media server's stream profiles, the resource cache's digests and the
// address of the reported network interface.
#include <stdio.h>
#include <sys/stat.h>

#include "comm/qvmsg.h"
#include "comm/qvquery.h"
#include "comm/resourcemanager.h"
#include "graphics/fontserver.h"
#include "graphics/fontswitch.h"
#include "media/rtspserver.h"
#include "platform/folders.h"
#include "platform/netroute.h"
#include "platform/settings.h"
#include "shell/mainwnd.h"
#include "surf/surfscene.h"

namespace {

constexpr uint16_t kMsgSessionStart = 20000;
constexpr uint16_t kMsgSessionStartMode1 = 20002;
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
constexpr uint32_t kScaleUnit = 110;
// Values the controller expects as they are.
constexpr uint32_t kMarker = 0xBF7FEEFF;
constexpr uint32_t kBuildConstant = 172915708;
constexpr uint32_t kLastField = 46590;

}  // namespace

// Size of the bitmap-font file; 0 (with a diagnostic) when there is none.
uint32_t CMainWnd::BitmapFontFileSize() {
  std::string path = CFontServer::Path8(CFontServer::GetFontFilePath());
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    printf("Session start: no bitmap font file\n");
    return 0;
  }
  return st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)st.st_size;
}

void CMainWnd::SetNetworkInterface(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_stateLock);
  m_networkInterface = name;
  m_networkInterfaceSet = true;
}

uint32_t CMainWnd::InitSession(uint32_t sessionId, uint32_t screenWidth, uint32_t screenHeight,
                               uint32_t windowWidth, uint32_t windowHeight, uint32_t scale,
                               uint32_t mode, float floatScale) {
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_sessionScale = floatScale;
  }
  CQVMSG msg(0, mode == 1 ? kMsgSessionStartMode1 : kMsgSessionStart, 0, 0);
  msg.WriteInt(sessionId);
  msg.WriteInt(kMarker);
  msg.WriteInt(screenWidth);
  msg.WriteInt(screenHeight);
  msg.WriteInt(windowWidth);
  msg.WriteInt(windowHeight);
  msg.WriteInt(m_scene->GetOrientation());
  msg.WriteInt(BitmapFontFileSize());
  msg.WriteInt(scale * kScaleUnit);
  msg.WriteInt(scale * kScaleUnit);
  msg.WriteInt(0);
  msg.WriteInt(0);
  msg.WriteInt(kBuildConstant);
  WriteSessionResources(&msg);
  msg.WriteInt(kLastField);

  CQVQuery query;
  query.SetTimeout(CQVQuery::kDefaultTimeoutMs);
  CQVMSG* answer = nullptr;
  if (!query.SendAndWait(&answer, &msg) || !answer) return kNoAnswer;
  uint32_t session = 0;
  if (!answer->ReadDWord(&session)) return kNoAnswer;
  return session;
}

void CMainWnd::WriteSessionResources(CQVMSG* msg) {
  CResourceManager* cache;
  std::string iface;
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    iface = m_networkInterfaceSet ? m_networkInterface : CSettings::Get().NetworkInterface();
    cache = GetResourceCache();
    if (!cache) {
      if (!m_ownedCache) m_ownedCache = new CResourceManager(CacheFolder().c_str());
      cache = m_ownedCache;
      SetResourceCache(cache);
    }
  }
  m_mediaServer->WriteStreamProfiles(msg);
  cache->Init();
  cache->WriteDigests(msg);
  uint8_t address[4], netmask[4];
  InterfaceIPv4(iface, address, netmask);
  msg->WriteRaw(address, 4);
  msg->WriteRaw(netmask, 4);
}

bool CMainWnd::RestartSession() {
  CQVRect r0, r1;
  {
    CSurfHold render(m_scene->GetRenderLock());
    r0 = GetRect(0);
    r1 = GetRect(1);
  }
  float floatScale;
  {
    std::lock_guard<std::mutex> hold(m_stateLock);
    floatScale = m_sessionScale;
  }
  uint32_t session = InitSession(m_sessionId.load(), (uint32_t)r0.width, (uint32_t)r0.height,
                                 (uint32_t)r1.width, (uint32_t)r1.height, m_scale, 0, floatScale);
  m_sessionId.store(session);
  return session != kNoAnswer;
}

void CMainWnd::StartSession() {
  // Downloads the last session left unfinished are abandoned.
  m_fonts->OnSessionStart();
  CQVRect r0;
  {
    CSurfHold render(m_scene->GetRenderLock());
    r0 = GetRect(0);
  }
  uint32_t w = (uint32_t)r0.width, h = (uint32_t)r0.height;
  // The answer does not matter here: 20001 passes the dispatcher too.
  InitSession(0, w, h, w, h, m_scale, 0, 1.0f);
}
