#include "media/medialevels.h"

#include "media/clientaudioplayer.h"
#include "media/rtspserver.h"

int CMediaLevelSource::IsPlayerActive() {
  return m_player && (m_player->IsPlaying() || m_player->IsCapturing());
}

int CMediaLevelSource::IsServerActive() {
  return m_server && m_server->HasRecorder();
}

int CMediaLevelSource::GetServerLevel(int32_t* level) {
  int v = 0;
  if (!m_server || !m_server->GetAudioLevel(&v)) return 0;
  *level = v;
  return 1;
}

int CMediaLevelSource::GetPlayerLevel(int32_t* level) {
  int v = 0;
  if (!m_player || !m_player->GetLevel(&v)) return 0;
  *level = v;
  return 1;
}

int32_t CMediaLevelSource::GetPlayerProgress() {
  return m_player ? m_player->GetProgress() : 0;
}
