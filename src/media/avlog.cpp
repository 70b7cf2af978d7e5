#include "media/avlog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <map>
#include <mutex>

struct CAVLogRegistry {
  std::mutex lock;
  std::map<const void*, CAVLogStream*> sources;
  // Texts of sources without a stream, by their format string, and when
  // each was printed last.
  static constexpr size_t kTexts = 64;
  static constexpr int64_t kRepeatMs = 60000;
  struct Text {
    const char* format = nullptr;
    int64_t printedMs = 0;
  };
  Text texts[kTexts];

  static CAVLogRegistry& Get() {
    static CAVLogRegistry* r = new CAVLogRegistry;  // messages may come at exit
    return *r;
  }

  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Without a stream: true when this text has not been printed within the
  // last minute (lock held).
  bool TextDue(const char* format) {
    const int64_t now = NowMs();
    size_t oldest = 0;
    for (size_t i = 0; i < kTexts; ++i) {
      if (texts[i].format == format) {
        if (now - texts[i].printedMs < kRepeatMs) return false;
        texts[i].printedMs = now;
        return true;
      }
      if (texts[i].printedMs < texts[oldest].printedMs || !texts[i].format) oldest = i;
    }
    texts[oldest] = Text{format, now};
    return true;
  }

  static void Callback(void* source, int level, const char* format, va_list args) {
    if (level > av_log_get_level() || !format) return;
    CAVLogRegistry& r = Get();
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(source, level, format, copy, line, sizeof line, &prefix);
    va_end(copy);
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (!n) return;
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.sources.find(source);
    if (it == r.sources.end()) {
      if (r.TextDue(format)) fprintf(stderr, "%s\n", line);
      return;
    }
    CAVLogStream* s = it->second;
    s->m_messages.fetch_add(1);
    if (!strncmp(format, "concealing", 10)) s->m_concealments.fetch_add(1);
    if (s->m_printed) return;
    s->m_printed = true;
    fprintf(stderr, "%s: %s (further messages of this stream are not shown)\n", s->m_name, line);
  }
};

CAVLogStream::CAVLogStream(const char* name) : m_name(name) {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(CAVLogRegistry::Callback); });
}

CAVLogStream::~CAVLogStream() {
  DetachAll();
}

void CAVLogStream::Attach(const void* source) {
  if (!source) return;
  CAVLogRegistry& r = CAVLogRegistry::Get();
  std::lock_guard<std::mutex> hold(r.lock);
  r.sources[source] = this;
}

void CAVLogStream::DetachAll() {
  CAVLogRegistry& r = CAVLogRegistry::Get();
  std::lock_guard<std::mutex> hold(r.lock);
  for (auto it = r.sources.begin(); it != r.sources.end();)
    it = it->second == this ? r.sources.erase(it) : std::next(it);
}

void CAVLogStream::Note(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CAVLogRegistry& r = CAVLogRegistry::Get();
  std::lock_guard<std::mutex> hold(r.lock);
  m_messages.fetch_add(1);
  if (m_printed) return;
  m_printed = true;
  fprintf(stderr, "%s: %s (further messages of this stream are not shown)\n", m_name, text);
}
