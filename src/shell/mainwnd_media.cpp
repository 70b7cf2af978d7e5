// The main window's media parts: the client audio player with the sound
// slots and the click sound, the intercom receiver and the local media
// server, made at construction and torn down at destruction.
#include "comm/qvserver.h"
#include "media/audiorecorder.h"
#include "media/audioreports.h"
#include "media/captureindicator.h"
#include "media/clientaudioplayer.h"
#include "media/rtspaudio.h"
#include "media/rtspserver.h"
#include "media/soundslots.h"
#include "mediasurf/surf_mediaplayback.h"
#include "platform/programkind.h"
#include "platform/settings.h"
#include "shell/mainwnd.h"
#include "shell/shellbridge.h"

// Reports of the media parts go to whatever link is current when they are
// sent: the parts outlive single links, and their threads must never call
// into a window that is being destroyed.
class CLinkReports : public CAudioReports {
 public:
  int SendReport(CQVMSG* msg) override {
    CQVServer* link = GetQVServer();
    return link ? link->SendMsg(msg) : 0;
  }
};

namespace {

// The window's starting volumes; the player keeps them from here on.
constexpr int kStartVolume = 50;

}  // namespace

int CMainWnd::ShellIsReady() {
  return m_bridge ? m_bridge->IsReady() : 0;
}

void CMainWnd::CreateMediaParts(const CMainWndMedia* media) {
  m_reports = new CLinkReports;
  m_player = new CClientAudioPlayer(media ? media->audio : nullptr, m_reports);
  m_player->SetVolume(kStartVolume);
  m_player->SetSecondVolume(kStartVolume);
  m_indicator = CreateCaptureIndicator();
  CRTSPServer::Deps deps;
  // The server starts and stops the camera on every video attach and detach.
  deps.camera = this;
  deps.indicator = m_indicator;
  deps.player = m_player;
  deps.reports = m_reports;
  if (media && media->makeRecorder) {
    // The viewer's recorder sets up only once its shell is ready.
    auto make = media->makeRecorder;
    deps.makeRecorder = [this, make](CIntercomHub* hub) {
      std::unique_ptr<CAudioRecorder> recorder = make(hub);
      if (recorder && IsViewerProgram()) recorder->SetReadyCheck([this] { return ShellIsReady(); });
      return recorder;
    };
  }
  deps.allowCamera = CSettings::Get().AllowCamera();
  deps.allowMicrophone = CSettings::Get().AllowMicrophone();
  m_mediaServer = new CRTSPServer(std::move(deps));
  m_intercom = new CRTSPAudio(m_mediaServer, m_player, m_reports);
  m_sounds = new CSoundSlots(m_player, GetResourceCache());
  // Media surfaces find the player and the server through these: media files
  // play their sound on the window's player, waveforms listen to the server.
  SetMediaAudioPlayer(m_player);
  SetRTSPServer(m_mediaServer);
}

void CMainWnd::DeleteMediaParts() {
  if (GetRTSPServer() == m_mediaServer) SetRTSPServer(nullptr);
  if (GetMediaAudioPlayer() == m_player) SetMediaAudioPlayer(nullptr);
  // Users before what they use: the intercom feeds the server, the server
  // and the slots play through the player.
  if (m_intercom) m_intercom->Reset();
  delete m_intercom;
  m_intercom = nullptr;
  delete m_mediaServer;
  m_mediaServer = nullptr;
  delete m_sounds;
  m_sounds = nullptr;
  delete m_player;
  m_player = nullptr;
  delete m_indicator;
  m_indicator = nullptr;
  delete m_reports;
  m_reports = nullptr;
}

void CMainWnd::OnMediaDisconnect() {
  if (m_mediaServer) m_mediaServer->StopAll();
  if (m_intercom) m_intercom->Reset();
}

void CMainWnd::PlayClickSound() {
  if (m_sounds) m_sounds->PlayClickSound();
}

void CMainWnd::SetVolume(int channel, int percent) {
  if (!m_player) return;
  m_player->SetVolume(percent);
  m_player->NewStream(percent);
}

int CMainWnd::GetVolume() {
  return m_player ? m_player->GetVolume() : kStartVolume;
}

void CMainWnd::SetAudioValues(uint32_t value1, uint32_t value2) {
  if (!m_player) return;
  m_player->SetVolume((int)value1);
  m_player->SetSecondVolume((int)value2);
}
