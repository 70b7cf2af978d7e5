#include "media/rtspserver.h"

#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "comm/relaypackets.h"
#include "comm/turnstream.h"
#include "media/audiocodec.h"
#include "media/audiorecorder.h"
#include "media/captureindicator.h"
#include "media/clientaudioplayer.h"
#include "media/rtspprofile.h"
#include "media/waveformat.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

namespace {

enum { SERVICE_VIDEO = 1, SERVICE_AUDIO = 2 };

bool ValidTriple(uint32_t bitrate, uint32_t minimum, uint32_t maximum) {
  return minimum >= 32 && minimum <= maximum && maximum <= 10000 && minimum <= bitrate &&
         bitrate <= maximum;
}

}  // namespace

namespace {
std::atomic<CRTSPServer*> g_rtspServer{nullptr};
}  // namespace

CRTSPServer* GetRTSPServer() {
  return g_rtspServer.load(std::memory_order_acquire);
}

void SetRTSPServer(CRTSPServer* server) {
  g_rtspServer.store(server, std::memory_order_release);
}

CRTSPServer::CRTSPServer(Deps deps) : m_deps(std::move(deps)) {
  memset(m_accumulator, 0, sizeof m_accumulator);
  memset(m_ring, 0, sizeof m_ring);
  for (auto& l : m_levels) l = 0;
}

CRTSPServer::~CRTSPServer() {
  {
    std::lock_guard<std::mutex> l(m_recorderLock);
    if (m_recorder) m_recorder->Stop();
  }
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    m_sessions.clear();
  }
  std::lock_guard<std::mutex> l(m_recorderLock);
  m_recorder.reset();
  m_retired.reset();
}

uint32_t CRTSPServer::Now() const {
  return m_deps.clock ? m_deps.clock() : GetTickCount();
}

// --- messages -------------------------------------------------------------------

void CRTSPServer::OnMessage(uint32_t subCode, CQVMSG* msg) {
  switch (subCode) {
    case 4:
    case 10:
      AttachVideo(subCode, msg);
      break;
    case 5: {
      const uint32_t id = msg->GetDWord();
      if (!msg->HasError()) DetachVideo(id);
      break;
    }
    case 6:
    case 11:
      AttachAudio(subCode, msg);
      break;
    case 7: {
      const uint32_t id = msg->GetDWord();
      if (!msg->HasError()) DetachAudioClient(id);
      break;
    }
    case 9: {
      const uint32_t id = msg->GetDWord();
      if (msg->HasError()) break;
      std::lock_guard<std::mutex> l(m_sessionLock);
      for (auto& c : m_sessions)
        if (c->GetId() == id) c->OnSubMessage(msg);
      break;
    }
    default:
      break;
  }
}

void CRTSPServer::AttachVideo(uint32_t subCode, CQVMSG* msg) {
  const uint32_t camera = msg->GetDWord();
  const uint32_t id = msg->GetDWord();
  const uint32_t transport = msg->GetDWord();
  const uint32_t fps = msg->GetDWord();
  uint32_t port = 0, flag = 0;
  uint8_t pair[32] = {};
  CBitrate triple;
  std::unique_ptr<CTURNStream, void (*)(CTURNStream*)> stream(nullptr,
                                                              [](CTURNStream* s) { s->Release(); });
  if (subCode == 4) {
    port = msg->GetDWord();
    msg->ReadData(pair, sizeof pair);
    flag = msg->GetDWord();
    const uint32_t bitrate = msg->GetDWord();
    const uint32_t minimum = msg->GetDWord();
    const uint32_t maximum = msg->GetDWord();
    if (msg->HasError()) return;
    if (ValidTriple(bitrate, minimum, maximum)) triple = {bitrate, minimum, maximum};
  } else {
    flag = msg->GetDWord();
    if (msg->HasError()) return;
    if (transport == 1) {
      stream.reset(new CTURNStream());
      if (!stream->ReadRef(msg)) return;
    }
  }
  if (transport == 4 || transport > 5) return;
  if (!m_deps.allowCamera) {
    printf("Camera request refused (allow_camera is 0)\n");
    return;
  }
  if (CountClients() >= kMaxSessions) return;
  std::unique_ptr<CRTSPClient> c;
  if (transport == 3) {
    // Connect back to the viewer: a session only when it answers in time.
    sockaddr_in to;
    if (!GetSockAddrBlock(pair, &to)) return;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    if (!AsyncConnect(s, &to, nullptr, kConnectBackMs)) {
      printf("Failed to connect back to server at address %s\n", FormatSockAddr(pair));
      close(s);
      return;
    }
    SetBlocking(s);
    printf("CMJPGClient Created OK\n");
    c = std::make_unique<CMJPGClient>(this, s, id, flag, 320, 240);
  } else if (transport == 1) {
    CTURNStream* relay = stream.release();
    c = std::make_unique<CRTSPClient>(this, id, relay ? nullptr : pair, relay,
                                      CRTSPClient::TYPE_VIDEO, &triple, flag, 320, 240);
    c->StartRelay();
  } else {
    c = std::make_unique<CRTSPClient>(this, id, pair, nullptr, CRTSPClient::TYPE_VIDEO, &triple,
                                      flag, 320, 240);
    c->BindLocal(port);
  }
  c->SetFrameRate(fps);
  AddClient(std::move(c), SERVICE_VIDEO, camera);
}

void CRTSPServer::AttachAudio(uint32_t subCode, CQVMSG* msg) {
  if (CountClients() >= kMaxSessions) return;
  const uint32_t id = msg->GetDWord();
  std::unique_ptr<CRTSPClient> c;
  if (subCode == 6) {
    const uint32_t kind = msg->GetDWord();
    const uint32_t port = msg->GetDWord();
    uint8_t pair[32] = {};
    msg->ReadData(pair, sizeof pair);
    const uint32_t flags = msg->GetDWord();
    if (msg->HasError()) return;
    if (kind != 0 && kind != 1 && kind != 6) return;
    if (!m_deps.allowMicrophone) {
      printf("Microphone request refused (allow_microphone is 0)\n");
      return;
    }
    const uint32_t type = kind == 6 ? CRTSPClient::TYPE_RAW_AUDIO : CRTSPClient::TYPE_AUDIO;
    c = std::make_unique<CRTSPClient>(this, id, pair, nullptr, type, nullptr, 0, 320, 240);
    c->SetAudioFlags(flags);
    if (kind == 1) {
      c->StartRelay();
    } else {
      c->BindLocal(port);
    }
  } else {
    msg->GetDWord();
    const uint32_t flags = msg->GetDWord();
    if (msg->HasError()) return;
    CTURNStream* stream = new CTURNStream();
    if (!stream->ReadRef(msg)) {
      stream->Release();
      return;
    }
    if (!m_deps.allowMicrophone) {
      printf("Microphone request refused (allow_microphone is 0)\n");
      stream->Release();
      return;
    }
    c = std::make_unique<CRTSPClient>(this, id, nullptr, stream, CRTSPClient::TYPE_AUDIO, nullptr,
                                      0, 320, 240);
    c->SetAudioFlags(flags);
    c->StartRelay();
  }
  AddClient(std::move(c), SERVICE_AUDIO, 0);
}

int CRTSPServer::AddClient(std::unique_ptr<CRTSPClient> client, int service, uint32_t camera) {
  const uint32_t kbps = client->GetType() == CRTSPClient::TYPE_VIDEO && client->IsVideoClient()
                            ? client->Bitrate().current
                            : 512;
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    // A 17th viewer is not attached (its session is deleted here).
    if (m_sessions.size() >= static_cast<size_t>(kMaxSessions)) return 0;
    m_sessions.push_back(std::move(client));
    if (service == SERVICE_VIDEO) {
      std::lock_guard<std::mutex> v(m_videoLock);
      if (!m_vp8) m_vp8 = std::make_unique<CVideoEncoderVPX>(kbps, this, m_deps.clock);
    }
  }
  if (service == SERVICE_VIDEO) {
    if (m_deps.camera) m_deps.camera->StartCamera(camera);
    std::lock_guard<std::mutex> l(m_indicatorLock);
    m_cameraOn = 1;
  } else {
    StartRecorder(0);
  }
  UpdateIndicator();
  return 1;
}

int CRTSPServer::AttachVideoJPEG(const char* address, uint32_t value) {
  if (!m_deps.allowCamera) {
    printf("Camera request refused (allow_camera is 0)\n");
    return 0;
  }
  return AddClient(std::make_unique<CJPGClient>(this, value, address ? address : ""), SERVICE_VIDEO,
                   0);
}

void CRTSPServer::StartRecorder(int forPlayback) {
  std::lock_guard<std::mutex> l(m_recorderLock);
  if (m_recorder) return;
  {
    std::lock_guard<std::mutex> e(m_encoderLock);
    m_accumulated = 0;
  }
  if (!forPlayback && m_deps.player) m_deps.player->StopOutput();
  if (!m_deps.makeRecorder) return;
  m_recorder = m_deps.makeRecorder(this);
  if (!m_recorder) return;
  m_recorder->Start();
  m_hasRecorder = 1;
  if (forPlayback) m_playbackFlag = 1;
}

void CRTSPServer::StopRecorderLocked() {
  if (!m_recorder) return;
  m_hasRecorder = 0;
  m_recorder->Stop();
  m_recorder.reset();
  std::lock_guard<std::mutex> r(m_ringLock);
  m_ringBytes = 0;
}

void CRTSPServer::CloseClients(uint32_t id) {
  for (auto& c : m_sessions)
    if (c->GetId() == id) c->Close();
  PurgeClosedClients();
}

void CRTSPServer::PurgeClosedClients() {
  m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                  [](const std::unique_ptr<CRTSPClient>& c) {
                                    return c->GetState() == CRTSPClient::STATE_CLOSED &&
                                           !c->IsOpen();
                                  }),
                   m_sessions.end());
}

int CRTSPServer::CountVideoClientsLocked() {
  int n = 0;
  for (auto& c : m_sessions) n += c->GetType() == CRTSPClient::TYPE_VIDEO;
  return n;
}

int CRTSPServer::CountAudioClientsLocked() {
  int n = 0;
  for (auto& c : m_sessions) n += c->IsAudioClient();
  return n;
}

void CRTSPServer::DetachVideo(uint32_t id) {
  int stopCamera = 0;
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    std::lock_guard<std::mutex> v(m_videoLock);
    CloseClients(id);
    stopCamera = CountVideoClientsLocked() == 0;
    int encoded = 0;
    for (auto& c : m_sessions) encoded += c->IsVideoClient();
    if (!encoded) m_vp8.reset();
  }
  if (stopCamera) {
    std::lock_guard<std::mutex> l(m_indicatorLock);
    if (m_cameraOn && m_deps.camera) m_deps.camera->StopCamera();
    m_cameraOn = 0;
  }
  UpdateIndicator();
}

void CRTSPServer::DetachAudioClient(uint32_t id) {
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    CloseClients(id);
  }
  StopMicrophoneIfUnused();
  UpdateIndicator();
}

void CRTSPServer::StopMicrophoneIfUnused() {
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    if (CountAudioClientsLocked() > 0) return;
  }
  {
    std::lock_guard<std::mutex> l(m_recorderLock);
    if (m_recorder && !m_playbackFlag) StopRecorderLocked();
  }
  std::lock_guard<std::mutex> e(m_encoderLock);
  m_opus.reset();
  if (m_echo) m_echo->Stop();
}

void CRTSPServer::StopAll() {
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    m_sessions.clear();
    {
      std::lock_guard<std::mutex> e(m_encoderLock);
      m_opus.reset();
      m_echo.reset();
      m_accumulated = 0;
    }
    std::lock_guard<std::mutex> v(m_videoLock);
    m_vp8.reset();
  }
  {
    std::lock_guard<std::mutex> l(m_recorderLock);
    if (m_recorder) {
      m_hasRecorder = 0;
      m_recorder->Stop();
      m_retired = std::move(m_recorder);
    }
    m_playbackFlag = 0;
  }
  {
    std::lock_guard<std::mutex> l(m_indicatorLock);
    if (m_cameraOn && m_deps.camera) m_deps.camera->StopCamera();
    m_cameraOn = 0;
  }
  UpdateIndicator();
}

void CRTSPServer::UpdateIndicator() {
  int videoViewers, audioViewers;
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    videoViewers = CountVideoClientsLocked();
    audioViewers = CountAudioClientsLocked();
  }
  const int mic = m_hasRecorder.load();
  std::lock_guard<std::mutex> l(m_indicatorLock);
  if (!m_deps.indicator) return;
  if (m_cameraOn != m_shownCamera || (m_cameraOn && videoViewers != m_shownCameraViewers)) {
    m_shownCamera = m_cameraOn;
    m_shownCameraViewers = videoViewers;
    m_deps.indicator->OnCapture(CCaptureIndicator::CAMERA, m_cameraOn, videoViewers);
  }
  if (mic != m_shownMic || (mic && audioViewers != m_shownMicViewers)) {
    m_shownMic = mic;
    m_shownMicViewers = audioViewers;
    m_deps.indicator->OnCapture(CCaptureIndicator::MICROPHONE, mic, audioViewers);
  }
}

void CRTSPServer::SetEchoParams(uint32_t mode, uint32_t parameter) {
  m_echoMode = mode;
  m_echoParameter = parameter;
}

void CRTSPServer::SetEchoStage(std::unique_ptr<CEchoCan> stage) {
  std::unique_ptr<CEchoCan> old;
  {
    std::lock_guard<std::mutex> e(m_encoderLock);
    old = std::move(m_echo);
    m_echo = std::move(stage);
  }
}

int CRTSPServer::HasEchoStage() {
  std::lock_guard<std::mutex> e(m_encoderLock);
  return m_echo != nullptr;
}

void CRTSPServer::WriteStreamProfiles(CQVMSG* msg) {
  msg->WriteInt(0);
  for (int i = 0; i < 2; i++) {
    CRTSPProfile p;
    const char* url = i == 0 ? ":1554/streamid=0" : ":1554/streamid=1";
    p.m_url = CQVString(url);
    p.m_setupUrl = CQVString(url);
    p.m_thirdUrl = CQVString(url);
    p.m_codec = i == 0 ? CRTSPProfile::CODEC_VP8 : CRTSPProfile::CODEC_OPUS;
    if (i == 0) {
      p.m_params[0] = 320;
      p.m_params[1] = 240;
    }
    msg->WriteInt(1);
    p.Write(msg);
  }
}

// --- video ----------------------------------------------------------------------

int CRTSPServer::OnCameraFrame(const CCameraFrame& frame) {
  std::lock_guard<std::mutex> l(m_sessionLock);
  std::lock_guard<std::mutex> v(m_videoLock);
  int videos = 0, due = 0;
  for (auto& c : m_sessions) {
    if (c->GetType() == CRTSPClient::TYPE_VIDEO) {
      if (c->OnRawFrame(frame) == 2) return 1;
      videos++;
    }
    if (c->IsFrameDue()) due++;
  }
  if (!m_vp8) return 1;
  if (!videos) return 0;
  if (!due) return 1;
  return m_vp8->Encode(frame);
}

void CRTSPServer::SendVideo(uint8_t* packet, uint32_t length, uint32_t, int offset) {
  // Runs inside OnCameraFrame: both locks are held.
  for (auto& c : m_sessions) {
    if (c->GetType() != CRTSPClient::TYPE_VIDEO || !c->IsVideoClient()) continue;
    const uint16_t seq = c->NextSequence();
    packet[offset] = static_cast<uint8_t>(seq >> 8);
    packet[offset + 1] = static_cast<uint8_t>(seq);
    c->Send(packet, length);
  }
}

void CRTSPServer::SendToVideoClients(const uint8_t* packet, uint32_t length) {
  std::lock_guard<std::mutex> l(m_sessionLock);
  for (auto& c : m_sessions)
    if (c->GetType() == CRTSPClient::TYPE_VIDEO) c->Send(packet, length);
}

int CRTSPServer::DecreaseBitrate(CBitrate* t, uint32_t step) {
  if (!m_vp8 || t->current <= t->minimum) return 0;
  step = std::max((t->maximum - t->minimum) / 8, step);
  const uint32_t lowered = step > t->current ? 0 : t->current - step;
  t->current = std::max(lowered, t->minimum);
  m_vp8->SetBitrate(t->current);
  return 1;
}

int CRTSPServer::IncreaseBitrate(CBitrate* t) {
  if (!m_vp8 || t->current >= t->maximum) return 0;
  t->current = std::min(t->current + (t->maximum - t->minimum) / 8, t->maximum);
  m_vp8->SetBitrate(t->current);
  return 1;
}

// --- microphone -----------------------------------------------------------------

void CRTSPServer::PutHeader(uint8_t* p, uint8_t type, uint16_t seq, uint32_t ts) {
  p[0] = 0x80;
  p[1] = type;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  p[4] = static_cast<uint8_t>(ts >> 24);
  p[5] = static_cast<uint8_t>(ts >> 16);
  p[6] = static_cast<uint8_t>(ts >> 8);
  p[7] = static_cast<uint8_t>(ts);
  p[8] = p[9] = 0xFF;
  p[10] = p[11] = 0;
}

void CRTSPServer::OnMicAudio(int kind, const int16_t* samples, uint32_t count) {
  m_micProcessors.Process(samples, count, 16000, 16);
  int peak = 0;
  for (uint32_t i = 0; i < count; i++)
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  const uint32_t w = m_levelWrite.load();
  m_levels[w % 32] = static_cast<uint8_t>(std::min(peak / 327, 100));
  m_levelWrite = (w + 1) % 32;

  std::lock_guard<std::mutex> l(m_sessionLock);
  const uint32_t now = Now();
  int listeners = 0, polled = 0;
  for (auto& c : m_sessions) {
    if (c->GetType() == CRTSPClient::TYPE_RAW_AUDIO) {
      c->OnRawAudio(kind, samples, count, 16000, 16);
    } else if (c->GetType() == CRTSPClient::TYPE_AUDIO) {
      if (c->GetAudioFlags() & CRTSPClient::AUDIO_RAW_PCM) {
        if (count <= kMaxRawSamples) SendRawAudio(c.get(), samples, count, now);
      } else {
        listeners++;
      }
    }
    if (!c->IsAudioClient()) continue;
    if (c->TakeSkip() && c->Poll()) polled++;
  }
  if (!polled || !listeners) return;
  std::lock_guard<std::mutex> e(m_encoderLock);
  if (!m_opus) m_opus = std::make_unique<COpusEncoder>();
  // A block of any size is taken in pieces that fit the accumulator.
  while (count > 0) {
    const uint32_t take = std::min(count, kAccumulator - m_accumulated);
    memcpy(m_accumulator + m_accumulated, samples, take * sizeof(int16_t));
    m_accumulated += take;
    samples += take;
    count -= take;
    EncodeAccumulated(now);
  }
}

void CRTSPServer::EncodeAccumulated(uint32_t timestamp) {
  const bool staged = m_echo && m_echoMode.load() != 2;
  while (m_accumulated >= kOpusFrame) {
    if (staged) {
      // The stage works in place on its own copy: the frame it returns is
      // encoded at once, so its output never holds more than one frame.
      memcpy(m_echoOut, m_accumulator, sizeof m_echoOut);
      m_echo->Process(m_echoOut, static_cast<int>(kOpusFrame));
      EncodeFrame(m_echoOut, timestamp);
    } else {
      EncodeFrame(m_accumulator, timestamp);
    }
    m_accumulated -= kOpusFrame;
    memmove(m_accumulator, m_accumulator + kOpusFrame, m_accumulated * sizeof(int16_t));
  }
}

void CRTSPServer::EncodeFrame(const int16_t* frame, uint32_t timestamp) {
  uint8_t out[kOpusOut];
  const int n = m_opus->Encode(frame, kOpusFrame, out, sizeof out);
  if (n > 0) SendAudioPacket(out, static_cast<uint32_t>(n), timestamp);
}

uint32_t CRTSPServer::GainForPeak(uint32_t peak) {
  if (peak >= 16000) return 100;
  if (peak <= 1000) return 500;
  return 490 - (peak - 1000) * 160 / 15000;
}

const int16_t* CRTSPServer::AutoGain(const int16_t* samples, uint32_t count) {
  if (count > kGainBlock) return nullptr;
  uint32_t peak = 0;
  int64_t scaledPeak = 0;
  for (uint32_t i = 0; i < count; i++) {
    const int32_t v = samples[i];
    const int64_t scaled = static_cast<int64_t>(v) * m_gain / 100;
    peak = std::max(peak, static_cast<uint32_t>(std::abs(v)));
    scaledPeak = std::max(scaledPeak, scaled < 0 ? -scaled : scaled);
    m_gainOut[i] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
  }
  m_peaks[m_gainIndex++] = peak;
  const bool over = scaledPeak > 31700;
  if (over) printf("Mic Gain Over!\n");
  if (over || m_gainIndex >= static_cast<uint32_t>(kGainHistory)) {
    m_gain = GainForPeak(*std::max_element(m_peaks, m_peaks + kGainHistory));
    m_gainIndex = 0;
    printf("Voice Gain Set to %u\n", m_gain);
  }
  return m_gainOut;
}

void CRTSPServer::SendAudioPacket(const uint8_t* frame, uint32_t length, uint32_t timestamp) {
  // An encoded frame fits the encoder's output buffer; a longer length
  // would wrap the packet's size below.
  if (length < 1 || length > kOpusOut) return;
  std::vector<uint8_t> p(length + 12);
  memcpy(p.data() + 12, frame, length);
  for (auto& c : m_sessions) {
    if (c->GetType() != CRTSPClient::TYPE_AUDIO ||
        (c->GetAudioFlags() & CRTSPClient::AUDIO_RAW_PCM))
      continue;
    PutHeader(p.data(), PT_OPUS, c->NextSequence(), timestamp);
    c->Send(p.data(), static_cast<uint32_t>(p.size()));
  }
}

void CRTSPServer::SendRawAudio(CRTSPClient* c, const int16_t* samples, uint32_t count,
                               uint32_t timestamp) {
  if (count < 1) return;
  std::vector<uint8_t> p(count * 2 + 12);
  PutHeader(p.data(), PT_RAW, c->NextSequence(), timestamp);
  for (uint32_t i = 0; i < count; i++) {
    p[12 + 2 * i] = static_cast<uint8_t>(samples[i]);
    p[13 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  c->Send(p.data(), static_cast<uint32_t>(p.size()));
}

int CRTSPServer::GetAudioLevel(int* out) {
  uint32_t r = m_levelRead.load();
  const uint32_t w = m_levelWrite.load();
  if (r == w) return 0;
  uint32_t sum = 0, n = 0;
  while (r != w) {
    sum += m_levels[r];
    n++;
    r = (r + 1) % 32;
  }
  m_levelRead = r;
  if (out) *out = static_cast<int>(sum / n);
  return 1;
}

// --- intercom playback ----------------------------------------------------------

void CRTSPServer::StartPlayback(const CWaveFormat& format, int volume) {
  {
    std::lock_guard<std::mutex> l(m_recorderLock);
    if (m_recorder) {
      if (!m_playbackFlag) {
        if (m_deps.player) m_deps.player->SetFormat(format, volume < 0 ? 100 : volume, 0, 0, 0);
        m_playbackFlag = 1;
      }
      return;
    }
  }
  StartRecorder(1);
  UpdateIndicator();
}

void CRTSPServer::WritePlayback(const int16_t* samples, uint32_t count) {
  m_playProcessors.Process(samples, count, 16000, 16);
  if (m_hasRecorder) QueuePlayback(reinterpret_cast<const uint8_t*>(samples), count * 2);
}

void CRTSPServer::QueuePlayback(const uint8_t* bytes, uint32_t n) {
  std::lock_guard<std::mutex> l(m_ringLock);
  if (!m_hasRecorder) {
    m_ringBytes = 0;
    return;
  }
  n = std::min(n, kRing);
  if (n > kRing - m_ringBytes) {
    const uint32_t drop = n - (kRing - m_ringBytes);
    memmove(m_ring, m_ring + drop, m_ringBytes - drop);
    m_ringBytes -= drop;
  }
  memcpy(m_ring + m_ringBytes, bytes, n);
  m_ringBytes += n;
}

uint32_t CRTSPServer::ReadPlaybackBytes(uint8_t* out, uint32_t n) {
  std::lock_guard<std::mutex> l(m_ringLock);
  const uint32_t take = std::min(m_ringBytes, n);
  memcpy(out, m_ring, take);
  memset(out + take, 0, n - take);
  memmove(m_ring, m_ring + take, m_ringBytes - take);
  m_ringBytes -= take;
  return take;
}

uint32_t CRTSPServer::ReadPlayback(int16_t* out, uint32_t count) {
  return ReadPlaybackBytes(reinterpret_cast<uint8_t*>(out), count * 2) / 2;
}

void CRTSPServer::StopPlayback() {
  if (m_deps.player) m_deps.player->StopOutput();
  m_playbackFlag = 0;
  {
    std::lock_guard<std::mutex> l(m_sessionLock);
    if (CountAudioClientsLocked() > 0) return;
  }
  {
    std::lock_guard<std::mutex> l(m_recorderLock);
    StopRecorderLocked();
  }
  UpdateIndicator();
}

// --- for tests ------------------------------------------------------------------

int CRTSPServer::CountClients() {
  std::lock_guard<std::mutex> l(m_sessionLock);
  return static_cast<int>(m_sessions.size());
}

int CRTSPServer::HasVideoEncoder() {
  std::lock_guard<std::mutex> v(m_videoLock);
  return m_vp8 != nullptr;
}

int CRTSPServer::HasOpusEncoder() {
  std::lock_guard<std::mutex> e(m_encoderLock);
  return m_opus != nullptr;
}

int CRTSPServer::HasRecorder() {
  return m_hasRecorder.load();
}

uint32_t CRTSPServer::GetAccumulated() {
  std::lock_guard<std::mutex> e(m_encoderLock);
  return m_accumulated;
}

uint32_t CRTSPServer::GetRingBytes() {
  std::lock_guard<std::mutex> l(m_ringLock);
  return m_ringBytes;
}

void CRTSPServer::WithClient(int index, const std::function<void(CRTSPClient*)>& fn) {
  std::lock_guard<std::mutex> l(m_sessionLock);
  if (index >= 0 && index < static_cast<int>(m_sessions.size())) fn(m_sessions[index].get());
}
