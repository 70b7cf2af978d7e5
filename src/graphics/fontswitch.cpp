#include "graphics/fontswitch.h"

#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "graphics/fontserver.h"
#include "graphics/ft_fontserver.h"
#include "graphics/graphicshost.h"
#include "graphics/mac_fontserver.h"
#include "graphics/qvfont.h"
#include "util/qvcritical.h"
#include "util/qvdiag.h"
#include "util/qvfile.h"
#include "util/qvstring.h"

namespace {

// Holds the host's render lock (when there is a host) for a scope.
class RenderLock {
 public:
  RenderLock() {
    CGraphicsHost* host = GetGraphicsHost();
    m_lock = host ? host->GetRenderLock() : nullptr;
    if (m_lock) m_lock->Lock();
  }
  ~RenderLock() {
    if (m_lock) m_lock->Unlock();
  }

 private:
  CQVCritical* m_lock;
};

void Replace(CFontServer* server) {
  CFontServer* old = GetFontServer();
  SetFontServer(server);
  if (old != server) delete old;
}

void RedrawText() {
  if (CGraphicsHost* host = GetGraphicsHost()) host->SetFlagsDeepOnRoot(CFontSwitch::kRedrawFlags);
}

// The TrueType server for the file, or null when it cannot render it.
CFontServer* MakeTrueType(const CQVString& path) {
  CFT_FontServer* ft = new CFT_FontServer;
  if (ft->SetFontFile(path)) return ft;
  delete ft;
  return nullptr;
}

}  // namespace

CFontSwitch::~CFontSwitch() {
  AbandonBitmapDownload();
}

bool CFontSwitch::OnMessage(CQVMSG* msg) {
  switch (msg->GetMsgId()) {
    case kMsgAnnounce:
      OnAnnounce(msg);
      return true;
    case CFontServer::kMsgFontFileData:
      OnFontFileData(msg);
      return true;
    case kMsgBitmapFont:
      OnBitmapFontData(msg);
      return true;
    case kMsgMeasure:
      OnMeasure(msg);
      return true;
  }
  return false;
}

void CFontSwitch::OnSessionStart() {
  AbandonBitmapDownload();
  RenderLock hold;
  if (CFontServer* fs = GetFontServer()) fs->CloseDownload();
}

void CFontSwitch::OnAnnounce(CQVMSG* msg) {
  uint32_t audio1 = 0, audio2 = 0, unused = 0, sum = 0;
  CQVString title, name;
  msg->ReadDWord(&audio1);
  msg->ReadDWord(&audio2);
  msg->ReadString(title);
  msg->ReadDWord(&unused);
  msg->ReadString(name);
  msg->ReadDWord(&sum);
  if (msg->HasError()) return;
  CGraphicsHost* host = GetGraphicsHost();
  if (host) {
    host->SetAudioValues(audio1, audio2);
    host->SetWindowTitle(title);
  }
  if (sum == 0) {
    {
      RenderLock hold;
      CFontServer* fs = GetFontServer();
      if (fs && fs->GetKind() == 1) Replace(new CmacFontServer);
    }
    CFontServer::WriteFontConfig(0, CQVString(""));
    return;
  }
  // A name that is not a plain file name changes nothing.
  CQVString path = CFontServer::GetTempPath(name);
  if (path.GetLength() == 0) {
    Trace("FontSwitch: refused font file name");
    return;
  }
  if (sum == CFontServer::GetFileByteSum(name)) {
    RenderLock hold;
    CFontServer* fs = GetFontServer();
    if (fs && fs->GetKind() == 1 && fs->IsFont(path)) {
      // A finished download left "font.config" to this announcement.
      CFontServer::WriteFontConfig(1, name);
      return;
    }
    Replace(nullptr);
    CFontServer* ft = MakeTrueType(path);
    if (ft) {
      CFontServer::WriteFontConfig(1, name);
      SetFontServer(ft);
    } else {
      SetFontServer(new CmacFontServer);
    }
    RedrawText();
    return;
  }
  RenderLock hold;
  CFontServer* fs = GetFontServer();
  if (!fs) return;
  // A download of another file that stalled must not block this one; the
  // same file keeps its download (one request per file).
  if (fs->IsDownloading() && !fs->GetDownloadName().IsEqualTo(path)) fs->CloseDownload();
  fs->BeginDownload(name);
}

void CFontSwitch::OnFontFileData(CQVMSG* msg) {
  bool sent = false;
  {
    RenderLock hold;
    CFontServer* fs = GetFontServer();
    if (!fs || !fs->OnDownloadData(msg)) return;
    Trace("CFT_FontServer() ttf download complete");
    CFontServer* ft = MakeTrueType(fs->GetDownloadName());
    if (ft) {
      Trace("FT FontServer Init OK");
      Replace(ft);
    } else {
      Trace("FT FontServer Init FAILED!");
      Replace(new CmacFontServer);
    }
    RedrawText();
    sent = true;
  }
  if (sent) {
    CQVMSG changed(0, kMsgServerChanged, 0, 0);
    if (CQVServer* server = GetQVServer()) server->SendMsg(&changed);
  }
}

void CFontSwitch::AbandonBitmapDownload() {
  if (!m_bitmapFile) return;
  delete m_bitmapFile;
  m_bitmapFile = nullptr;
  unlink(m_bitmapPart.c_str());
  m_bitmapReceived = 0;
}

void CFontSwitch::OnBitmapFontData(CQVMSG* msg) {
  uint32_t total = 0, offset = 0, length = 0;
  msg->ReadDWord(&total);
  msg->ReadDWord(&offset);
  msg->ReadDWord(&length);
  const uint8_t* payload = msg->GetPayload();
  uint32_t at = msg->GetPosition();
  RenderLock hold;
  if (msg->HasError() || !payload || at > msg->GetLength() || length > msg->GetLength() - at) {
    Trace("FontSwitch: bitmap font chunk longer than its message");
    AbandonBitmapDownload();
    return;
  }
  // Offset 0 always starts afresh; any other offset must continue the file.
  if (offset == 0) AbandonBitmapDownload();
  if (offset != m_bitmapReceived) {
    Trace("FontSwitch: bitmap font chunk at %u, expected %llu", offset,
          (unsigned long long)m_bitmapReceived);
    AbandonBitmapDownload();
    return;
  }
  if (!m_bitmapFile) {
    std::string target = CFontServer::Path8(CFontServer::GetFontFilePath());
    if (target.empty()) return;
    m_bitmapFile = new CQVFile(CQVString(target.c_str()));
    if (!m_bitmapFile->CreateBeside(CQVString(target.c_str()))) {
      delete m_bitmapFile;
      m_bitmapFile = nullptr;
      return;
    }
    m_bitmapPart = CFontServer::Path8(m_bitmapFile->GetPath());
  }
  if (length && !m_bitmapFile->Write(payload + at, length)) {
    AbandonBitmapDownload();
    return;
  }
  m_bitmapReceived += length;
  if ((uint64_t)offset + length >= total) FinishBitmapDownload();
}

void CFontSwitch::FinishBitmapDownload() {
  bool ok = m_bitmapFile->Close() == 1;
  delete m_bitmapFile;
  m_bitmapFile = nullptr;
  m_bitmapReceived = 0;
  std::string target = CFontServer::Path8(CFontServer::GetFontFilePath());
  if (!ok || rename(m_bitmapPart.c_str(), target.c_str()) != 0) {
    unlink(m_bitmapPart.c_str());
    return;
  }
  if (CFontServer* fs = GetFontServer()) fs->UnloadFonts();
  Replace(nullptr);
  CQVFontServer* qv = new CQVFontServer;
  CGraphicsHost* host = GetGraphicsHost();
  if (qv->LoadFonts(0)) {
    SetFontServer(qv);
    if (host) host->SetFontKind(2);
  } else {
    delete qv;
    SetFontServer(new CmacFontServer);
    if (host) host->SetFontKind(1);
  }
  if (host) host->SetStateBit0();
}

void CFontSwitch::OnMeasure(CQVMSG* msg) {
  uint32_t value1 = 0, value2 = 0, size = 0, count = 0;
  msg->ReadDWord(&value1);
  msg->ReadDWord(&value2);
  msg->ReadDWord(&size);
  msg->ReadDWord(&count);
  if (msg->HasError()) return;
  std::vector<uint32_t> widths;
  {
    RenderLock hold;
    CFontServer* fs = GetFontServer();
    CmacFontServer fallback;
    // Stops at the first string that does not read: the answer carries the
    // widths of those that did.
    for (uint32_t i = 0; i < count; i++) {
      CQVString text;
      if (!msg->ReadString(text) || msg->HasError()) break;
      uint32_t w = fs ? ExtentWidth(fs->GetTextExtent((int)size, 0, text, 2, 0, 1, nullptr)) : 0;
      if (w == 0 && text.GetLength() > 0)
        w = ExtentWidth(fallback.GetTextExtent((int)size, 0, text, 2, 0, 1, nullptr));
      widths.push_back(w);
    }
  }
  CQVMSG answer(msg->GetHandle(), kMsgMeasure, 12 + 4 * (uint32_t)widths.size(), 0);
  answer.WriteDWord(value1);
  answer.WriteDWord(value2);
  answer.WriteDWord((uint32_t)widths.size());
  for (uint32_t w : widths) answer.WriteDWord(w);
  if (CQVServer* server = GetQVServer()) server->SendMsg(&answer);
}
