#include "platform/audio/speexecho.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace {

class CSpeexEcho : public CEchoCanceller {
 public:
  CSpeexEcho(int rate, int frame, int tail, int preprocess) : m_frame(frame) {
    m_echo = speex_echo_state_init(frame, tail);
    if (m_echo) speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    if (m_echo && preprocess) {
      m_pre = speex_preprocess_state_init(frame, rate);
      if (m_pre) speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
    }
  }
  ~CSpeexEcho() override {
    if (m_pre) speex_preprocess_state_destroy(m_pre);
    if (m_echo) speex_echo_state_destroy(m_echo);
  }
  CSpeexEcho(const CSpeexEcho&) = delete;
  CSpeexEcho& operator=(const CSpeexEcho&) = delete;

  int Ok() const { return m_echo != nullptr; }
  void Process(const int16_t* mic, const int16_t* far, int16_t* out) override {
    speex_echo_cancellation(m_echo, mic, far, out);
    if (m_pre) speex_preprocess_run(m_pre, out);
  }
  int FrameSize() const override { return m_frame; }

 private:
  int m_frame;
  SpeexEchoState* m_echo = nullptr;
  SpeexPreprocessState* m_pre = nullptr;
};

}  // namespace

std::unique_ptr<CEchoCanceller> CSpeexEchoFactory::Create(int rate, int frame, int tail) {
  if (rate <= 0 || frame <= 0 || tail <= 0) return nullptr;
  auto e = std::make_unique<CSpeexEcho>(rate, frame, tail, m_preprocess);
  if (!e->Ok()) return nullptr;
  return e;
}
