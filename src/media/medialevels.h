// What level and progress bars read: the local media server's microphone
// level while its recorder runs, the client audio player's level and
// progress while it plays or captures.
#pragma once

#include "surf/surf_rect.h"

class CClientAudioPlayer;
class CRTSPServer;

class CMediaLevelSource : public CSurfLevelSource {
 public:
  CMediaLevelSource(CRTSPServer* server, CClientAudioPlayer* player)
      : m_server(server), m_player(player) {}
  int IsPlayerActive() override;
  int IsServerActive() override;
  int GetServerLevel(int32_t* level) override;
  int GetPlayerLevel(int32_t* level) override;
  int32_t GetPlayerProgress() override;

 private:
  CRTSPServer* m_server;
  CClientAudioPlayer* m_player;
};
