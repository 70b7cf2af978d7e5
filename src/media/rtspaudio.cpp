#include "media/rtspaudio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "comm/nattest.h"
#include "comm/qvmsg.h"
#include "comm/turnstream.h"
#include "media/audiocodec.h"
#include "media/audioreports.h"
#include "media/clientaudioplayer.h"
#include "media/intercomhub.h"
#include "media/rtp.h"
#include "media/rtsp.h"
#include "media/rtspprofile.h"
#include "media/waveformat.h"
#include "util/qvtime.h"

namespace {

std::unique_ptr<CAudioDecoder> MakeDecoder(const CRTSPProfile& profile) {
  switch (profile.m_codec) {
    case CRTSPProfile::CODEC_OPUS:
      return std::make_unique<COpusDecoder>();
    case CRTSPProfile::CODEC_PCMU:
      return std::make_unique<CG711Decoder>(static_cast<int>(profile.m_params[4]));
    case CRTSPProfile::CODEC_PCMA:
      return std::make_unique<CALAWDecoder>(static_cast<int>(profile.m_params[4]));
    case CRTSPProfile::CODEC_L16:
      return std::make_unique<CPCMDecoder>();
    default:
      return nullptr;  // packets are read and dropped
  }
}

}  // namespace

CRTSPAudio::CRTSPAudio(CIntercomHub* hub, CClientAudioPlayer* volume, CAudioReports* reports)
    : m_hub(hub), m_volumeKeeper(volume), m_reports(reports) {}

CRTSPAudio::~CRTSPAudio() {
  Reset();
}

uint32_t CRTSPAudio::Now() {
  std::lock_guard<std::mutex> l(m_clockLock);
  return m_clock ? m_clock() : GetTickCount();
}

void CRTSPAudio::SetClock(std::function<uint32_t()> clock) {
  std::lock_guard<std::mutex> l(m_clockLock);
  m_clock = std::move(clock);
}

int CRTSPAudio::IsAudioThreadRunning() {
  return m_thread.joinable();
}

void CRTSPAudio::StopThreads(unsigned limitMs) {
  m_run = 0;
  if (m_thread.joinable()) {
    std::unique_lock<std::mutex> l(m_lock);
    // A playing session ends with TEARDOWN; one still being set up is
    // aborted (nothing to tear down yet, and its waits are long).
    if (m_session) m_session->Finish();
    m_stopCv.notify_all();
    if (!m_stopCv.wait_for(l, std::chrono::milliseconds(limitMs), [this] { return m_ended; })) {
      // A server that holds the exchange loses it.
      if (m_session) m_session->Abort();
    }
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_setupThread.joinable()) m_setupThread.join();
}

void CRTSPAudio::CloseSocket() {
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
}

void CRTSPAudio::ReleaseRelay() {
  if (m_relay) m_relay->Release();
  m_relay = nullptr;
}

void CRTSPAudio::OnMessage(CQVMSG* msg) {
  const uint32_t command = msg->GetDWord();
  if (msg->HasError()) return;
  if (command == 1) {
    Start(msg, msg->GetMsgId() == kMsgStartRelayed);
  } else if (command == 0 && msg->GetMsgId() == kMsgStart) {
    StopThreads(kStopLimitMs);
    CloseSocket();
    ReleaseRelay();
  }
}

void CRTSPAudio::Start(CQVMSG* msg, int relayed) {
  StopThreads(kStopLimitMs);
  CloseSocket();
  ReleaseRelay();
  m_profile = std::make_unique<CRTSPProfile>();
  m_profile->Read(msg);
  if (relayed) {
    m_relay = new CTURNStream();
    if (!m_relay->ReadRef(msg)) {
      ReleaseRelay();
      return;
    }
    m_streamId = msg->GetDWord();
    m_volume = msg->GetInt();
    m_context = CONTEXT_TURN;
    StartAudioThread();
    return;
  }
  m_context = msg->GetDWord();
  m_streamId = msg->GetDWord();
  const uint32_t port = msg->GetDWord();
  uint8_t peer[32] = {}, iface[4] = {}, group[4] = {};
  msg->ReadData(peer, sizeof peer);
  msg->ReadData(iface, sizeof iface);
  msg->ReadData(group, sizeof group);
  const int volume = msg->GetInt();
  // A start whose fields are not all there starts nothing.
  if (msg->HasError()) return;
  memcpy(m_peerPair, peer, sizeof peer);
  memset(m_ownPair, 0, sizeof m_ownPair);
  m_volume = volume;
  switch (m_context) {
    case CONTEXT_TURN:
    case CONTEXT_RTSP:
      break;
    case CONTEXT_REMOTE:
      // The run flag waits for the controller's answer to 20300.
      m_setupThread = std::thread([this] { RelaySetupThread(); });
      return;
    default:
      OpenSocket(m_context, port, iface, group);
      break;
  }
  StartAudioThread();
}

int CRTSPAudio::OpenSocket(uint32_t context, uint32_t port, const uint8_t* iface,
                           const uint8_t* group) {
  m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return 0;
  const int on = 1;
  setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // A multicast stream binds to its group, so only datagrams sent to the
  // group arrive; unicast takes the peer pair's datagrams only (the session
  // checks every sender).
  if (context == CONTEXT_MULTICAST) memcpy(&a.sin_addr.s_addr, group, 4);
  if (bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    printf("Error Initializing STUN Socket, cannot bind\n");
  }
  if (context == CONTEXT_MULTICAST) {
    ip_mreq m{};
    memcpy(&m.imr_multiaddr.s_addr, group, 4);
    memcpy(&m.imr_interface.s_addr, iface, 4);
    if (setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
      printf("Error Binding MCAST Socket, cannot bind\n");
    }
  }
  timeval tv{1, 0};
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return 1;
}

void CRTSPAudio::StartAudioThread() {
  m_run = 1;
  m_ended = false;
  m_thread = std::thread([this] { AudioThread(); });
}

void CRTSPAudio::RelaySetupThread() {
  for (int i = 0; i < kSocketTries && m_socket < 0; i++) m_socket = CreateMediaSocket(m_ownPair);
  if (!m_reports) return;
  CQVMSG msg(0, kMsgRelaySetup, 48, 0);
  msg.WriteInt(0);
  msg.WriteInt(0);
  msg.WriteInt(1);
  msg.WriteInt(m_streamId);
  msg.WriteRaw(m_ownPair, sizeof m_ownPair);
  m_reports->SendReport(&msg);
}

void CRTSPAudio::OnSTUNReply(int subCode, CQVMSG* msg) {
  if (subCode != 3) return;
  uint8_t peer[32];
  if (!msg->ReadData(peer, sizeof peer)) return;
  // The setup thread has sent its message; it has ended or is about to.
  if (m_setupThread.joinable()) m_setupThread.join();
  if (m_thread.joinable()) StopThreads(kStopLimitMs);
  memcpy(m_peerPair, peer, sizeof peer);
  StartAudioThread();
}

void CRTSPAudio::Reset() {
  StopThreads(kResetLimitMs);
  CloseSocket();
  ReleaseRelay();
  m_profile.reset();
  m_context = 0;
  m_streamId = 0;
  m_volume = -1;
  memset(m_ownPair, 0, sizeof m_ownPair);
  memset(m_peerPair, 0, sizeof m_peerPair);
}

void CRTSPAudio::AudioThread() {
  if (!m_profile) {
    printf("RTSPAudio Error no profile\n");
    std::lock_guard<std::mutex> l(m_lock);
    m_ended = true;
    return;
  }
  while (m_run) {
    const uint32_t before = m_streams;
    RunStream();
    // A stream that could not even be set up is retried after a pause, not
    // in a tight loop against a station that refuses.
    std::unique_lock<std::mutex> l(m_lock);
    if (m_run && m_streams == before) {
      m_stopCv.wait_for(l, std::chrono::milliseconds(kRetryPauseMs), [this] { return !m_run; });
    }
  }
  printf("RTSP Audio Thread Complete\n");
  std::lock_guard<std::mutex> l(m_lock);
  m_ended = true;
  m_stopCv.notify_all();
}

void CRTSPAudio::RunStream() {
  if (m_relay) m_relay->Init();
  const CRTSPProfile& p = *m_profile;
  const int relayed = m_socket >= 0;
  auto session = std::make_unique<CRTSP>(p.m_url, p.m_setupUrl, p.m_transport, p.m_user,
                                         p.m_password, m_socket, relayed ? m_ownPair : nullptr,
                                         relayed ? m_peerPair : nullptr, m_relay, 1);
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_session = session.get();
    if (!m_run) session->Abort();
  }
  struct Unregister {
    CRTSPAudio* self;
    ~Unregister() {
      std::lock_guard<std::mutex> l(self->m_lock);
      self->m_session = nullptr;
    }
  } unregister{this};
  session->Connect();
  if (!session->IsConnected() || !session->Options() || !session->Describe() ||
      !session->OpenMediaPorts(m_profile.get()) || !session->SetupAndPlay()) {
    return;
  }
  m_streams++;
  std::unique_ptr<CAudioDecoder> decoder = MakeDecoder(p);
  if (m_volume >= 0) {
    if (m_volumeKeeper) m_volumeKeeper->SetVolume(m_volume);
    m_volume = -1;
  }
  const CWaveFormat format = CWaveFormat::PCM(16000, 1, 16);
  std::vector<uint8_t> packet(kPacketBytes);
  std::vector<int16_t> collected(kCollectSamples);
  uint32_t count = 0;
  uint32_t last = Now();
  while (m_run) {
    // Before every read: a recorder the hub could not start is asked for
    // again (once running, the call changes nothing).
    m_hub->StartPlayback(format, -1);
    const int n = session->ReadPacket(packet.data(), kPacketBytes, kReadWaitMs);
    if (n <= 0) {
      if (Now() - last > kSilenceMs) {
        m_hub->StopPlayback();
        printf("Audio Read Timeout Failed\n");
        return;
      }
      continue;
    }
    last = Now();
    CRTPHeader h;
    // Headers are read whole (CSRC list, extension, padding); a packet with
    // no payload is counted as data but not decoded.
    if (!decoder || n < 13 || !ParseRTPHeader(packet.data(), static_cast<size_t>(n), &h) ||
        h.payloadLength == 0) {
      continue;
    }
    int room = static_cast<int>(kCollectSamples - count);
    if (p.m_codec == CRTSPProfile::CODEC_OPUS) room = std::min(room, kOpusRoom);
    const int got =
        decoder->Decode(packet.data() + h.payloadOffset, static_cast<int>(h.payloadLength),
                        collected.data() + count, room);
    if (got <= 0) continue;
    m_decoded++;
    count += static_cast<uint32_t>(got);
    if (count >= kHandOverSamples) {
      m_hub->WritePlayback(collected.data(), count);
      count = 0;
    }
  }
  session->Teardown();
  m_hub->StopPlayback();
}
