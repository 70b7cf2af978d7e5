// The viewer's dispatcher differences, its on-screen text-entry overlay and
// its file requests.
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "comm/qvmsg.h"
#include "platform/browser.h"
#include "surf/surf_keystate.h"
#include "surf/surf_text.h"
#include "surf/surf_textentry.h"
#include "surf/surfscene.h"
#include "viewer/viewerwnd.h"

namespace {

constexpr uint16_t kMsgTextEntryOpen = 20132;
constexpr uint16_t kMsgTextEntryClose = 20133;
constexpr uint16_t kMsgTextEntryOnSurface = 21203;
constexpr uint16_t kMsgSaveRequest = 20134;
constexpr uint16_t kMsgSaveData = 20135;
constexpr uint16_t kMsgOpenRequest = 21205;
constexpr uint16_t kMsgBrowser = 20226;
// The text surfaces an overlay edits (their type codes).
constexpr uint32_t kTextKind = 6;
constexpr uint32_t kOutlinedTextKind = 24;

std::string Utf8(CQVString text) {
  text.ASCIIToUTF8();
  return std::string((const char*)(char*)text);
}

// 8-bit text as a message string field.
CQVString Narrow(const std::string& text) {
  return CQVString(text.c_str());
}

bool ReadAll(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, out + done, n - done);
    if (r <= 0) return false;
    done += (size_t)r;
  }
  return true;
}

}  // namespace

// --- Dispatcher ---------------------------------------------------------------------------

void CViewerWnd::DispatchMessage(CQVMSG* msg) {
  if (!msg) return;
  switch (msg->GetMsgId()) {
    case kMsgTextEntryOpen: {
      CSurfHold render(m_scene->GetRenderLock());
      const int o = (int)m_scene->GetOrientation();
      if (m_textEntry) {
        m_textEntry->ShowEditor(o, 2);
        DiscardTextEntryLocked(m_textEntry, o);
      }
      InstallTextEntryLocked(new CSurfTextEntry(this, GetClientRect(0), GetClientRect(1), msg), o);
      return;
    }
    case kMsgTextEntryClose:
      RemoveTextEntry();
      return;
    case kMsgTextEntryOnSurface: {
      CSurfHold render(m_scene->GetRenderLock());
      if (CSurfTextEntry* old = m_textEntry) {
        // Marked for the next purge of marked children; it closes meanwhile.
        old->SetFlags2(old->GetFlags2() | 1);
        old->ShowEditor(0, 2);
        m_textEntry = nullptr;
      }
      uint32_t id = 0;
      if (!msg->ReadInt(&id)) return;
      CSurf* found = FindById(id);
      auto* text = dynamic_cast<CSurfText*>(found);
      if (!text || (text->GetKind() != kTextKind && text->GetKind() != kOutlinedTextKind)) return;
      KeyStateBlock block;
      ReadKeyState(msg, &block);
      CreateTextEntry(text, &block);
      return;
    }
    case kMsgSaveRequest:
      OnViewerSaveRequest(msg);
      return;
    case kMsgSaveData:
      OnViewerSaveData(msg);
      return;
    case kMsgOpenRequest:
      OnViewerOpenRequest(msg);
      return;
    case kMsgBrowser: {
      std::string url = Utf8(msg->GetString());
      // Only web pages: a controller's URL never opens a file or starts a
      // program.
      if (!IsBrowserURL(url.c_str())) {
        printf("Browser: refused URL\n");
        return;
      }
      LaunchBrowser(url);
      return;
    }
    // No device services in the viewer.
    case 20247:
    case 21127:
    case 21129:
      return;
  }
  CMainWnd::DispatchMessage(msg);
}

// --- Text-entry overlay ---------------------------------------------------------------------

CSurfTextEntry* CViewerWnd::GetTextEntry() {
  CSurfHold render(m_scene->GetRenderLock());
  return m_textEntry;
}

void CViewerWnd::InstallTextEntryLocked(CSurfTextEntry* entry, int index) {
  m_textEntry = entry;
  AddChild(entry);
  entry->ShowEditor(index, 0);
}

void CViewerWnd::DiscardTextEntryLocked(CSurfTextEntry* entry, int index) {
  if (m_textEntry == entry) m_textEntry = nullptr;
  if (RemoveChild(entry)) AddToGarbage(entry);
}

void CViewerWnd::CreateTextEntry(CSurfText* target, const KeyStateBlock* block) {
  CSurfHold render(m_scene->GetRenderLock());
  const int o = (int)m_scene->GetOrientation();
  auto* entry = new CSurfTextEntry(this, GetClientRect(0), GetClientRect(1), target, block);
  InstallTextEntryLocked(entry, o);
  entry->SetFocus();
}

void CViewerWnd::RemoveTextEntry() {
  CSurfHold render(m_scene->GetRenderLock());
  CSurfTextEntry* entry = m_textEntry;
  if (!entry) return;
  const int o = (int)m_scene->GetOrientation();
  entry->ShowEditor(o, 2);
  DiscardTextEntryLocked(entry, o);
}

void CViewerWnd::CloseTextEntry(uint32_t surfaceId, uint32_t result, const CQVString& text) {
  {
    // The caller (the overlay's Enter, the keyboard's cancel) holds the
    // render-tree lock; it stays held throughout, and the reference is
    // taken and cleared under it, so a close and a replacement never act
    // on one overlay twice.
    CSurfHold render(m_scene->GetRenderLock());
    CSurfTextEntry* entry = m_textEntry;
    if (!entry) return;
    const int o = (int)m_scene->GetOrientation();
    entry->ShowEditor(o, 2);
    DiscardTextEntryLocked(entry, o);
  }
  CQVMSG msg(0, kMsgTextEntryResult, 0, 0);
  msg.WriteInt(surfaceId);
  msg.WriteInt(result);
  msg.WriteString(result ? text : CQVString());
  SendToController(&msg);
}

// --- File requests --------------------------------------------------------------------------

void CViewerWnd::SplitNameAndExtension(const std::string& path, std::string* name,
                                       std::string* extension) {
  // Of the file's own name only: a short one never reaches into the folder
  // nor gives a negative length.
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t n = base.size();
  *extension = base.substr(n > 3 ? n - 3 : 0);
  *name = base.substr(0, n > 4 ? n - 4 : 0);
}

void CViewerWnd::OnViewerSaveRequest(CQVMSG* msg) {
  uint32_t requestId = 0;
  if (!msg->ReadInt(&requestId)) return;
  CQVString fields[4];
  for (CQVString& f : fields) msg->ReadString(f);
  m_files.SaveRequest(requestId, Utf8(fields[3]), std::string());
}

void CViewerWnd::OnViewerSaveData(CQVMSG* msg) {
  m_files.OnSaveData(msg);
}

void CViewerWnd::OnViewerOpenRequest(CQVMSG* msg) {
  uint32_t requestId = 0;
  if (!msg->ReadInt(&requestId)) return;
  CQVString fields[4];
  for (CQVString& f : fields) msg->ReadString(f);
  const std::string wanted = Utf8(fields[3]);
  m_openRequestId.store(requestId);
  std::string path;
  if (!m_files.ChooseFile(&path)) return;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // Only a plain file has a size to send (a device or pipe has none).
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    printf("File: not a regular file\n");
    close(fd);
    return;
  }
  std::string name, extension;
  SplitNameAndExtension(path, &name, &extension);
  const uint64_t size = (uint64_t)st.st_size;
  const bool accepted = strcasecmp(extension.c_str(), wanted.c_str()) == 0 && size <= kMaxOpenFile;
  CQVMSG answer(0, kMsgFileAnswer, 0, 0);
  answer.WriteInt(requestId);
  answer.WriteString(Narrow(name));
  answer.WriteString(Narrow(extension));
  answer.WriteByte(accepted ? 1 : 0);
  if (accepted) {
    std::vector<uint8_t> bytes((size_t)size);
    if (ReadAll(fd, bytes.data(), bytes.size())) {
      answer.WriteInt((uint32_t)size);
      answer.WriteData(bytes.data(), (uint32_t)size);
    } else {
      answer.WriteInt(0);
    }
  }
  close(fd);
  SendToController(&answer);
}

void CViewerWnd::SaveTimestampedFile(uint32_t requestId, const CQVString& extension) {
  std::string ext = Utf8(extension);
  for (char& c : ext) c = (char)tolower((unsigned char)c);
  // The extension ends a file name: it never names another place.
  if (ext.find('/') != std::string::npos) return;
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%d-%d-%d_%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday,
           t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  std::string path = GetSaveFolder() + "/OVRA/" + stamp + "." + ext;
  m_files.SaveToPath(requestId, path);
}
