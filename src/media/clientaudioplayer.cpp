#include "media/clientaudioplayer.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "comm/qvmsg.h"
#include "media/audiodevice.h"
#include "media/audioreports.h"
#include "media/g711.h"
#include "media/mediaaudio.h"
#include "util/qvtime.h"

namespace {

// Bytes of the payload from the read position on.
uint32_t RemainingBytes(CQVMSG* msg) {
  return msg->GetPosition() < msg->GetLength() ? msg->GetLength() - msg->GetPosition() : 0;
}

// 0..100: the root of the mean power of the samples, as a level meter shows it.
int MeterLevel(const uint8_t* data, uint32_t bytes, int bits) {
  if (!bytes) return 0;
  double sum = 0;
  uint32_t n = 0;
  if (bits == 16) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2, n++) {
      int16_t s;
      memcpy(&s, data + i, 2);
      sum += (s / 32768.0) * (s / 32768.0);
    }
  } else {
    for (uint32_t i = 0; i < bytes; i++, n++) {
      const double s = (data[i] - 128) / 128.0;
      sum += s * s;
    }
  }
  if (!n) return 0;
  return std::min(100, static_cast<int>(std::sqrt(sum / n) * 100));
}

CAudioSpec SpecOf(const CWaveFormat& format, uint32_t callbackBytes) {
  CAudioSpec spec;
  spec.rate = format.rate;
  spec.channels = format.channels;
  spec.bits = format.bits;
  const uint32_t frame = std::max<uint32_t>(format.FrameBytes(), 1);
  spec.callbackBytes = std::max(frame, callbackBytes / frame * frame);
  return spec;
}

}  // namespace

CClientAudioPlayer::CClientAudioPlayer(CAudioDeviceFactory* devices, CAudioReports* reports)
    : m_devices(devices), m_reports(reports) {
  m_captureFormat = CWaveFormat::PCM(11025, 1, 8);
  m_media = std::make_unique<CMediaAudioOut>(devices);
  // The device's thread only hands the position over; the event thread
  // notifies the sinks.
  m_media->SetPositionCallback([this](uint32_t serial, int64_t stamp) {
    {
      std::lock_guard<std::mutex> el(m_eventLock);
      m_mediaSerial = serial;
      m_mediaStamp = stamp;
      if (m_mediaPositionQueued) return;
      m_mediaPositionQueued = true;
      m_events.push_back(Event{EV_MEDIA_POSITION, 0, 0, 0, {}});
      m_posted++;
    }
    m_eventCv.notify_all();
  });
  m_thread = std::thread([this] { EventThread(); });
}

CClientAudioPlayer::~CClientAudioPlayer() {
  m_media->Stop();
  {
    std::lock_guard<std::recursive_mutex> dl(m_devLock);
    StopOutput();
    {
      std::lock_guard<std::mutex> il(m_inLock);
      m_sink = nullptr;
      m_capturing = 0;
    }
    CloseInput();
  }
  {
    std::lock_guard<std::mutex> el(m_eventLock);
    m_quit = 1;
  }
  m_eventCv.notify_all();
  m_thread.join();
}

uint32_t CClientAudioPlayer::Now() {
  std::lock_guard<std::mutex> cl(m_clockLock);
  return m_clock ? m_clock() : GetTickCount();
}

void CClientAudioPlayer::SetClock(std::function<uint32_t()> clock) {
  std::lock_guard<std::mutex> cl(m_clockLock);
  m_clock = std::move(clock);
}

void CClientAudioPlayer::SetWriteWaitMs(unsigned ms) {
  std::lock_guard<std::mutex> ol(m_outLock);
  m_writeWaitMs = ms;
}

// --- Output ----------------------------------------------------------------------

int CClientAudioPlayer::SetFormat(const CWaveFormat& format, int volume, uint32_t announced,
                                  uint32_t offset, int flag) {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  StopOutput();
  std::lock_guard<std::mutex> ol(m_outLock);
  m_bytesPlayed = 0;
  m_writeIndex = 0;
  m_announced = announced;
  m_offset = offset;
  m_format = format;
  return 1;
}

CWaveFormat CClientAudioPlayer::GetFormat() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_format;
}

int CClientAudioPlayer::EnsureOutput() {
  if (m_output) return 1;
  CWaveFormat format = GetFormat();
  // A format without channels, rate or sample size plays nothing; no device
  // is asked to try.
  if (!format.IsPlayable() || !m_devices) return 0;
  std::unique_ptr<CAudioDevice> dev = m_devices->Create(0);
  if (!dev) return 0;
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    m_ring.assign(kPieces, Piece());
    m_writeIndex = m_readIndex = 0;
    m_readOffset = 0;
    m_queued = 0;
    m_playing = 0;
    m_drained = 0;
  }
  if (!dev->Open(SpecOf(format, kPieceBytes),
                 [this](uint8_t* data, uint32_t bytes) { OutputCallback(data, bytes); })) {
    std::lock_guard<std::mutex> ol(m_outLock);
    m_ring.clear();
    return 0;
  }
  m_output = std::move(dev);
  return 1;
}

void CClientAudioPlayer::EnqueueLocked(const uint8_t* bytes, uint32_t count) {
  Piece& p = m_ring[m_writeIndex];
  if (bytes) {
    memcpy(p.bytes.data(), bytes, count);
  } else {
    memset(p.bytes.data(), m_format.bits == 8 ? 0x80 : 0, count);
  }
  p.length = count;
  m_writeIndex = (m_writeIndex + 1) % kPieces;
  m_queued++;
  m_drained = 0;
}

int CClientAudioPlayer::Write(const uint8_t* bytes, uint32_t count) {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  if (!EnsureOutput()) return 0;
  uint32_t done = 0;
  int result = 1;
  while (done < count) {
    const uint32_t n = std::min(kPieceBytes, count - done);
    int start = 0;
    {
      std::unique_lock<std::mutex> ol(m_outLock);
      // A full ring has no free piece: writing on would overwrite one that
      // has not been played.
      if (m_queued >= kPieces) {
        result = 0;
        break;
      }
      EnqueueLocked(bytes + done, n);
      if (!m_playing && m_queued == kStartPieces) {
        m_playing = 1;
        start = 1;
      }
      if (m_playing && m_queued >= kHoldBackPieces) {
        m_spaceCv.wait_for(ol, std::chrono::milliseconds(m_writeWaitMs),
                           [this] { return m_queued < kHoldBackPieces || !m_playing; });
      }
    }
    if (start) m_output->Start();
    done += n;
  }
  int start = 0;
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    if (!m_playing && m_queued > 0) {
      m_playing = 1;
      start = 1;
    }
  }
  if (start) m_output->Start();
  return result;
}

void CClientAudioPlayer::OutputCallback(uint8_t* data, uint32_t bytes) {
  std::lock_guard<std::mutex> ol(m_outLock);
  const uint8_t silence = m_format.bits == 8 ? 0x80 : 0;
  uint32_t pos = 0;
  while (pos < bytes) {
    if (m_queued == 0 || m_ring.empty()) {
      memset(data + pos, silence, bytes - pos);
      break;
    }
    Piece& p = m_ring[m_readIndex];
    const uint32_t take = std::min(bytes - pos, p.length - m_readOffset);
    memcpy(data + pos, p.bytes.data() + m_readOffset, take);
    pos += take;
    m_readOffset += take;
    if (m_readOffset < p.length) continue;
    // One piece played.
    if (m_playing) m_level = MeterLevel(p.bytes.data(), p.length, m_format.bits);
    m_readIndex = (m_readIndex + 1) % kPieces;
    m_readOffset = 0;
    m_queued--;
    m_bytesPlayed += p.length;
    m_spaceCv.notify_all();
    if (m_announced > 0) PostEvent(Event{EV_PROGRESS, m_bytesPlayed, 0, 0, {}});
    if (m_queued == 0) {
      if (m_closeWhenDrained) {
        // The device cannot be closed from its own callback: the player's
        // thread does it.
        if (!m_drained) {
          m_drained = 1;
          PostEvent(Event{EV_DRAINED, 0, 0, 0, {}});
        }
      } else {
        // Underrun: a silence piece keeps the device running.
        EnqueueLocked(nullptr, kPieceBytes);
      }
    }
  }
}

void CClientAudioPlayer::OnPlayProgress(uint32_t bytesPlayed) {
  uint32_t announced;
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    announced = m_announced;
  }
  if (!announced || !m_reports) return;
  CQVMSG msg(0, kMsgProgress, 8, 0);
  msg.WriteInt(announced);
  msg.WriteInt(bytesPlayed);
  m_reports->SendReport(&msg);
}

void CClientAudioPlayer::CloseOutput() {
  std::unique_ptr<CAudioDevice> dev = std::move(m_output);
  if (dev) dev->Close();
  std::lock_guard<std::mutex> ol(m_outLock);
  m_ring.clear();
  m_queued = 0;
  m_readIndex = m_writeIndex = 0;
  m_readOffset = 0;
  m_drained = 0;
  m_spaceCv.notify_all();
}

void CClientAudioPlayer::StopOutput() {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    m_playing = 0;
    m_level = 0;
    m_closeWhenDrained = 0;
    m_spaceCv.notify_all();
  }
  CloseOutput();
}

void CClientAudioPlayer::Stop() {
  StopOutput();
}

void CClientAudioPlayer::SetCloseWhenDrained(int flag) {
  std::lock_guard<std::mutex> ol(m_outLock);
  m_closeWhenDrained = flag;
}

// --- Capture ---------------------------------------------------------------------

int CClientAudioPlayer::OpenCapture(const CWaveFormat& format, uint32_t bufferBytes) {
  if (!m_devices) return 0;
  std::unique_ptr<CAudioDevice> dev = m_devices->Create(1);
  if (!dev || !dev->Open(SpecOf(format, bufferBytes),
                         [this](uint8_t* data, uint32_t bytes) { CaptureCallback(data, bytes); })) {
    return 0;
  }
  m_input = std::move(dev);
  if (!m_input->Start()) {
    CloseInput();
    return -1;
  }
  return 1;
}

void CClientAudioPlayer::CloseInput() {
  std::unique_ptr<CAudioDevice> dev = std::move(m_input);
  if (dev) dev->Close();
}

int CClientAudioPlayer::StartCapture(uint32_t requestId, uint16_t startedId, uint16_t dataId,
                                     uint16_t stoppedId, uint32_t seconds) {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  StopOutput();
  CloseInput();
  CWaveFormat format;
  {
    std::lock_guard<std::mutex> il(m_inLock);
    m_requestId = requestId;
    m_startedId = startedId;
    m_dataId = dataId;
    m_stoppedId = stoppedId;
    m_timeLimit = seconds;
    m_sink = nullptr;
    m_capturing = 0;
    m_captureExpired = 0;
    m_captureStart = Now();
    format = m_captureFormat;
  }
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    m_bytesPlayed = 0;
    m_level = 0;
  }
  const int opened = OpenCapture(format, kCaptureBufferBytes);
  if (opened == 0) {
    PostEvent(Event{EV_CAPTURE_DATA, requestId, 0, stoppedId, {}});
    return 0;
  }
  if (opened < 0) return 0;
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    m_announced = format.bytesPerSecond * seconds;
  }
  std::vector<uint8_t> formatBytes;
  {
    CQVMSG f(0, 0, CWaveFormat::kWireSize, 0);
    format.Write(&f);
    formatBytes.assign(f.GetPayload(), f.GetPayload() + f.GetLength());
  }
  {
    // Sent through the thread like the data messages, so it goes out first.
    std::lock_guard<std::mutex> il(m_inLock);
    PostEvent(Event{EV_CAPTURE_DATA, requestId, 1, startedId, std::move(formatBytes)});
    m_capturing = 1;
  }
  return 1;
}

int CClientAudioPlayer::StartCaptureToSink(uint32_t rate, CAudioRecorderDelegate* sink) {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  StopOutput();
  CloseInput();
  {
    std::lock_guard<std::mutex> il(m_inLock);
    m_sink = sink;
    m_capturing = 1;
    m_captureExpired = 0;
    m_timeLimit = 0;
    m_captureStart = Now();
  }
  if (OpenCapture(CWaveFormat::PCM(rate, 1, 16), kSinkBufferBytes) != 1) {
    std::lock_guard<std::mutex> il(m_inLock);
    m_sink = nullptr;
    m_capturing = 0;
    return 0;
  }
  return 1;
}

void CClientAudioPlayer::CaptureCallback(uint8_t* data, uint32_t bytes) {
  CAudioRecorderDelegate* sink;
  uint32_t requestId;
  uint16_t dataId;
  int level;
  {
    std::lock_guard<std::mutex> il(m_inLock);
    if (!m_capturing || m_captureExpired) return;
    sink = m_sink;
    requestId = m_requestId;
    dataId = m_dataId;
    level = MeterLevel(data, bytes, sink ? 16 : m_captureFormat.bits);
  }
  {
    std::lock_guard<std::mutex> ol(m_outLock);
    m_level = level;
  }
  if (sink) {
    sink->OnAudio(data, bytes, level);
    return;
  }
  PostEvent(Event{EV_CAPTURE_DATA, requestId, 2, dataId, std::vector<uint8_t>(data, data + bytes)});
  std::lock_guard<std::mutex> il(m_inLock);
  if ((Now() - m_captureStart) / 1000 > m_timeLimit) {
    // Past the time limit: the device stops (on the player's thread) without
    // a stopped message; later buffers are dropped.
    m_captureExpired = 1;
    PostEvent(Event{EV_CAPTURE_EXPIRED, 0, 0, 0, {}});
  }
}

void CClientAudioPlayer::StopCapture() {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  CloseInput();
  uint32_t requestId;
  uint16_t stoppedId;
  {
    std::lock_guard<std::mutex> il(m_inLock);
    requestId = m_requestId;
    stoppedId = m_stoppedId;
    m_capturing = 0;
    m_sink = nullptr;
  }
  PostEvent(Event{EV_CAPTURE_DATA, requestId, 0, stoppedId, {}});
  std::lock_guard<std::mutex> ol(m_outLock);
  m_announced = 0;
}

void CClientAudioPlayer::StopInput() {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  {
    std::lock_guard<std::mutex> il(m_inLock);
    m_sink = nullptr;
    m_capturing = 0;
  }
  CloseInput();
}

void CClientAudioPlayer::SendCaptureMessage(uint16_t id, uint32_t requestId,
                                            const CWaveFormat* format, const uint8_t* bytes,
                                            uint32_t count) {
  if (!m_reports) return;
  CQVMSG msg(0, id, 8 + count + 4, 0);
  msg.WriteInt(requestId);
  if (bytes) {
    msg.WriteInt(count);
    msg.WriteData(bytes, count);
  }
  m_reports->SendReport(&msg);
}

// --- Player thread ----------------------------------------------------------------

void CClientAudioPlayer::PostEvent(Event&& ev) {
  {
    std::lock_guard<std::mutex> el(m_eventLock);
    // A stalled link must not make the queue grow without end: progress
    // reports and capture data beyond the bound are dropped.
    if (static_cast<int>(m_events.size()) >= kMaxPendingEvents &&
        (ev.kind == EV_PROGRESS || (ev.kind == EV_CAPTURE_DATA && ev.value2 == 2))) {
      return;
    }
    m_events.push_back(std::move(ev));
    m_posted++;
  }
  m_eventCv.notify_all();
}

void CClientAudioPlayer::Flush() {
  std::unique_lock<std::mutex> el(m_eventLock);
  const uint64_t target = m_posted;
  m_eventCv.wait(el, [&] { return m_handled >= target || m_quit; });
}

void CClientAudioPlayer::EventThread() {
  for (;;) {
    Event ev;
    {
      std::unique_lock<std::mutex> el(m_eventLock);
      m_eventCv.wait(el, [this] { return m_quit || !m_events.empty(); });
      if (m_quit) return;
      ev = std::move(m_events.front());
      m_events.pop_front();
    }
    switch (ev.kind) {
      case EV_MEDIA_POSITION: {
        uint32_t serial;
        int64_t stamp;
        {
          std::lock_guard<std::mutex> el(m_eventLock);
          m_mediaPositionQueued = false;
          serial = m_mediaSerial;
          stamp = m_mediaStamp;
        }
        Notify(serial, (uint64_t)stamp);
        break;
      }
      case EV_PROGRESS:
        OnPlayProgress(ev.value);
        break;
      case EV_DRAINED: {
        std::lock_guard<std::recursive_mutex> dl(m_devLock);
        int close = 0;
        {
          std::lock_guard<std::mutex> ol(m_outLock);
          if (m_drained && m_queued == 0) {
            m_playing = 0;
            m_level = 0;
            close = 1;
          }
        }
        if (close) CloseOutput();
        break;
      }
      case EV_CAPTURE_EXPIRED: {
        std::lock_guard<std::recursive_mutex> dl(m_devLock);
        int close;
        {
          std::lock_guard<std::mutex> il(m_inLock);
          close = m_captureExpired;
        }
        if (close) CloseInput();
        break;
      }
      case EV_CAPTURE_DATA:
        if (ev.value2 == 1) {
          // started: {request id, the 20-byte capture format}
          if (m_reports) {
            CQVMSG msg(0, ev.msgId, 24, 0);
            msg.WriteInt(ev.value);
            msg.WriteRaw(ev.bytes.data(), static_cast<uint32_t>(ev.bytes.size()));
            m_reports->SendReport(&msg);
          }
        } else if (ev.value2 == 2) {
          SendCaptureMessage(ev.msgId, ev.value, nullptr, ev.bytes.data(),
                             static_cast<uint32_t>(ev.bytes.size()));
        } else {
          SendCaptureMessage(ev.msgId, ev.value, nullptr, nullptr, 0);
        }
        break;
    }
    {
      std::lock_guard<std::mutex> el(m_eventLock);
      m_handled++;
    }
    m_eventCv.notify_all();
  }
}

// --- Media-file audio ------------------------------------------------------------

uint32_t CClientAudioPlayer::PrepareStream(int kind, int volume) {
  return m_media->Prepare(volume);
}

void CClientAudioPlayer::StartAudioFrames() {
  m_media->Start();
}

int CClientAudioPlayer::WriteAudioFrame(const AVFrame* frame, int64_t pts, int timeBaseNum,
                                        int timeBaseDen) {
  return m_media->Write(frame, pts, timeBaseNum, timeBaseDen);
}

void CClientAudioPlayer::StopAudioFrames() {
  m_media->Stop();
}

uint32_t CClientAudioPlayer::GetAudioFramesQueued() {
  return m_media->Queued();
}

void CClientAudioPlayer::PauseAudioFrames(bool paused) {
  m_media->SetPaused(paused);
}

int CClientAudioPlayer::HasAudioFramesDevice() {
  return m_media->HasDevice();
}

// --- State -----------------------------------------------------------------------

int CClientAudioPlayer::GetProgress() {
  {
    std::lock_guard<std::mutex> il(m_inLock);
    if (m_capturing && m_timeLimit >= 1) {
      return static_cast<int>((Now() - m_captureStart) / 10 / m_timeLimit);
    }
  }
  std::lock_guard<std::mutex> ol(m_outLock);
  if (m_announced >= 1) {
    return static_cast<int>((static_cast<uint64_t>(m_offset) + m_bytesPlayed) * 100 / m_announced);
  }
  return 0;
}

int CClientAudioPlayer::GetLevel(int* out) {
  std::lock_guard<std::mutex> ol(m_outLock);
  if (out) *out = m_level;
  return 1;
}

void CClientAudioPlayer::SetVolume(int volume) {
  std::lock_guard<std::mutex> ol(m_outLock);
  m_volume = volume;
}

int CClientAudioPlayer::GetVolume() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_volume;
}

void CClientAudioPlayer::SetSecondVolume(int volume) {
  std::lock_guard<std::mutex> ol(m_outLock);
  m_secondVolume = volume;
}

int CClientAudioPlayer::GetSecondVolume() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_secondVolume;
}

int CClientAudioPlayer::IsPlaying() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_playing;
}

int CClientAudioPlayer::IsOpen() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_open;
}

int CClientAudioPlayer::IsCapturing() {
  std::lock_guard<std::mutex> il(m_inLock);
  return m_capturing;
}

int CClientAudioPlayer::GetQueued() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_queued;
}

uint32_t CClientAudioPlayer::GetBytesPlayed() {
  std::lock_guard<std::mutex> ol(m_outLock);
  return m_bytesPlayed;
}

int CClientAudioPlayer::HasOutputDevice() {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  return m_output != nullptr;
}

int CClientAudioPlayer::HasInputDevice() {
  std::lock_guard<std::recursive_mutex> dl(m_devLock);
  return m_input != nullptr;
}

CWaveFormat CClientAudioPlayer::GetCaptureFormat() {
  std::lock_guard<std::mutex> il(m_inLock);
  return m_captureFormat;
}

// --- Controller messages -----------------------------------------------------------

void CClientAudioPlayer::OnStreamFormatMsg(CQVMSG* msg) {
  CWaveFormat format;
  const int ok = format.Read(msg);
  const uint32_t announced = msg->GetDWord();
  const uint32_t offset = msg->GetDWord();
  if (!ok || msg->HasError() || format.tag != CWaveFormat::kTagPCM) return;
  SetFormat(format, GetVolume(), announced, offset, 0);
  NewStream(GetVolume());
}

void CClientAudioPlayer::OnStreamFormatNoOffsetMsg(CQVMSG* msg) {
  CWaveFormat format;
  const int ok = format.Read(msg);
  const uint32_t announced = msg->GetDWord();
  if (!ok || msg->HasError() || format.tag != CWaveFormat::kTagPCM) return;
  SetFormat(format, GetSecondVolume(), announced, 0, 0);
  NewStream(GetSecondVolume());
}

void CClientAudioPlayer::OnOpenMsg(CQVMSG* msg) {
  const uint8_t channels = msg->GetByte();
  const uint8_t bits = msg->GetByte();
  const uint32_t rate = msg->GetDWord();
  const uint32_t bytesPerSecond = msg->GetDWord();
  if (msg->HasError()) return;
  CWaveFormat format;
  format.tag = CWaveFormat::kTagPCM;
  format.channels = channels;
  format.rate = rate;
  format.bytesPerSecond = bytesPerSecond;
  format.blockAlign = static_cast<uint16_t>(bits / 8);
  format.bits = bits;
  format.last = 20;
  SetFormat(format, GetVolume(), 0, 0, 0);
  std::lock_guard<std::mutex> ol(m_outLock);
  m_open = 1;
}

void CClientAudioPlayer::OnCloseMsg(CQVMSG* msg) {
  StopOutput();
  std::lock_guard<std::mutex> ol(m_outLock);
  m_open = 0;
}

void CClientAudioPlayer::OnPCMMsg(CQVMSG* msg) {
  const CWaveFormat format = GetFormat();
  // 1/8 s per write. A format that gives no bytes writes nothing (rather than
  // looping over empty pieces for ever).
  const uint64_t piece = static_cast<uint64_t>(format.channels) * format.rate * format.bits / 64;
  if (piece == 0) return;
  const uint8_t* bytes = msg->GetPayload();
  const uint32_t length = msg->GetLength();
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece, length - done));
    if (!Write(bytes + done, n)) break;
    done += n;
  }
}

void CClientAudioPlayer::OnPCMCountMsg(CQVMSG* msg) {
  uint32_t n = msg->GetDWord();
  if (msg->HasError()) return;
  NewStream(GetVolume());
  // The count is the controller's word; only the bytes present are written.
  n = std::min(n, RemainingBytes(msg));
  if (n) Write(msg->GetReadPtr(), n);
}

void CClientAudioPlayer::OnMuLawMsg(CQVMSG* msg) {
  uint32_t n = msg->GetDWord();
  if (msg->HasError()) return;
  NewStream(GetVolume());
  n = std::min(n, RemainingBytes(msg));
  if (!n) return;
  std::vector<int16_t> samples(n);
  MuLawToLinearBuffer(samples.data(), msg->GetReadPtr(), static_cast<int>(n));
  Write(reinterpret_cast<const uint8_t*>(samples.data()), 2 * n);
}

void CClientAudioPlayer::OnCloseWhenDrainedMsg(CQVMSG* msg) {
  SetCloseWhenDrained(1);
}

void CClientAudioPlayer::OnStopMsg(CQVMSG* msg) {
  Stop();
}

void CClientAudioPlayer::OnVolumeMsg(CQVMSG* msg) {
  const int volume = msg->GetInt();
  if (msg->HasError()) return;
  SetVolume(volume);
  NewStream(volume);
}

void CClientAudioPlayer::OnStartCaptureMsg(CQVMSG* msg) {
  const uint32_t requestId = msg->GetDWord();
  const uint16_t startedId = msg->GetWord();
  const uint16_t dataId = msg->GetWord();
  const uint16_t stoppedId = msg->GetWord();
  const uint32_t seconds = msg->GetDWord();
  if (msg->HasError()) return;
  StartCapture(requestId, startedId, dataId, stoppedId, seconds);
}

void CClientAudioPlayer::OnStopCaptureMsg(CQVMSG* msg) {
  StopCapture();
}

void CClientAudioPlayer::OnPingMsg(CQVMSG* msg) {
  uint32_t value;
  if (!msg->ReadInt(&value) || !m_reports) return;
  CQVMSG answer(0, kMsgPingAnswer, 8, 0);
  answer.WriteInt(value);
  answer.WriteInt(0);
  m_reports->SendReport(&answer);
}
