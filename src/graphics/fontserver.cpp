#include "graphics/fontserver.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>

#include "comm/qvmsg.h"
#include "comm/qvserver.h"
#include "graphics/ft_fontserver.h"
#include "graphics/gldeletes.h"
#include "graphics/mac_fontserver.h"
#include "platform/atomicfile.h"
#include "platform/folders.h"
#include "util/qvdiag.h"
#include "util/qvfile.h"
#include "util/qvmemfile.h"

namespace {

CFontServer* g_pFontServer = nullptr;

}  // namespace

CFontServer* GetFontServer() {
  return g_pFontServer;
}

void SetFontServer(CFontServer* server) {
  g_pFontServer = server;
}

std::string CFontServer::Path8(CQVString path) {
  if (!path.ConvertTochar()) return std::string();
  return std::string(static_cast<char*>(path));
}

std::vector<uint32_t> CFontServer::ToChars(const CQVString& text) {
  // Reading a string may change its type, so the caller's string is copied.
  CQVString wide(text);
  std::vector<uint32_t> chars;
  if (!wide.ConvertTowchar_t()) return chars;
  const wchar_t* p = wide;
  int n = wide.GetLength();
  for (int i = 0; i < n && p[i] != 0; i++) chars.push_back((uint32_t)p[i]);
  return chars;
}

uint64_t CFontServer::GetTextExtent(int size, int lineSize, const CQVString& text, int mode,
                                    int flags, int scale, int* halfHeight) {
  std::vector<uint32_t> chars = ToChars(text);
  return GetTextExtent(size, lineSize, chars.data(), (int)chars.size(), mode, flags, scale,
                       halfHeight);
}

CTextureHandOver::~CTextureHandOver() {
  if (!m_params || m_params->reuseTexture == 0xFFFFFFFF) return;
  CGLDeleteQueues::DeleteTexture(m_params->reuseTexture);
  m_params->reuseTexture = 0xFFFFFFFF;
}

int TextInkMargin(int lineHeight) {
  // Overhangs are a fraction of an em; italics and fallback faces reach
  // farthest.
  return std::clamp(lineHeight / 2, 0, 1024) + 2;
}

void PlaceTextInk(const uint8_t* drawn, int drawnStride, int rows, int margin, int usedWidth,
                  CTextInk* out) {
  usedWidth = std::max(usedWidth, 1);
  int first = drawnStride, last = -1;
  out->inkRows = 0;
  for (int r = 0; r < rows; r++) {
    const uint8_t* row = drawn + (size_t)r * drawnStride;
    if (std::any_of(row, row + drawnStride, [](uint8_t v) { return v != 0; })) out->inkRows = r + 1;
    for (int c = 0; c < first; c++)
      if (row[c]) {
        first = c;
        break;
      }
    for (int c = drawnStride - 1; c > last; c--)
      if (row[c]) {
        last = c;
        break;
      }
  }
  int shift = 0;
  if (last >= 0) {
    // In used-box columns: the ink spans first..last.
    first -= margin;
    last -= margin;
    if (first < 0) shift = -first;
    if (last + shift > usedWidth - 1)
      shift -= std::min(last + shift - (usedWidth - 1), first + shift);
  }
  const int inkEnd = last >= 0 ? last + shift + 1 : 0;
  out->inkWidth = std::max(usedWidth, inkEnd);
  out->stride = (out->inkWidth + 3) & ~3;
  out->pixels.assign((size_t)out->stride * std::max(rows, 0), 0);
  // Used column c comes from drawn column c + margin - shift.
  const int from = margin - shift;
  const int c0 = std::max(0, -from), c1 = std::min(out->stride, drawnStride - from);
  if (c0 >= c1) return;
  for (int r = 0; r < rows; r++)
    memcpy(out->pixels.data() + (size_t)r * out->stride + c0,
           drawn + (size_t)r * drawnStride + from + c0, (size_t)(c1 - c0));
}

void CFontServer::GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count,
                                  int mode, int flags, std::vector<int32_t>* out) {
  out->assign(count > 0 ? (size_t)count + 1 : 1, 0);
  for (int n = 1; n <= count; n++)
    (*out)[n] =
        (int32_t)ExtentWidth(GetTextExtent(size, lineSize, chars, n, mode, flags, 1, nullptr));
}

// --- Files ---------------------------------------------------------------------

namespace {

const char kConfigName[] = "font.config";
const char kBitmapFontName[] = "ZELVIEWER.FONT";
const char kFontFolder[] = "fonts";

}  // namespace

bool CFontServer::IsSafeFileName(const CQVString& name) {
  CQVString copy(name);
  // Characters that do not narrow to 8 bits make no file name here.
  if (copy.GetLength() == 0 || !copy.ConvertTochar()) return false;
  std::string s(static_cast<char*>(copy));
  if (s.size() != (size_t)copy.GetLength()) return false;  // an embedded NUL
  if (s.empty() || s.size() > kMaxNameLength || s == "." || s == "..") return false;
  return s.find('/') == std::string::npos;
}

CQVString CFontServer::GetTempPath(const CQVString& name) {
  if (!IsSafeFileName(name)) return CQVString();
  std::string dir = CacheSubfolder(kFontFolder);
  if (dir.empty()) return CQVString();
  return CQVString(JoinPath(dir, Path8(name)).c_str());
}

// The client's own font files, beside the other cache files; never a name
// the controller gave.
static CQVString OwnFilePath(const char* name) {
  std::string dir = CacheFolder();
  if (dir.empty()) return CQVString();
  return CQVString(JoinPath(dir, name).c_str());
}

CQVString CFontServer::GetFontFilePath() {
  return OwnFilePath(kBitmapFontName);
}

uint32_t CFontServer::GetFileByteSum(const CQVString& name) {
  CQVString path = GetTempPath(name);
  if (path.GetLength() == 0) return 0;
  std::string p = Path8(path);
  FILE* f = fopen(p.c_str(), "rb");
  if (!f) {
    Trace("ERROR Cannot open %s for reading", p.c_str());
    return 0;
  }
  uint32_t sum = 0;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t i = 0; i < n; i++) sum += buf[i];
  fclose(f);
  return sum;
}

bool CFontServer::WriteFontConfig(uint32_t kind, const CQVString& name) {
  CQVString path = OwnFilePath(kConfigName);
  if (path.GetLength() == 0) return false;
  CMemoryFile data;
  if (!data.Open(CQVFile::MODE_WRITE) || !data.WriteDWord(kind) || !data.WriteString(name))
    return false;
  return WriteFileAtomic(Path8(path), data.GetData(), data.GetDataSize(), 0600) == 1;
}

CFontServer* CFontServer::CreateFromConfig() {
  CQVString path = OwnFilePath(kConfigName);
  CQVFile config(path);
  uint32_t kind = 0;
  CQVString name;
  if (path.GetLength() && config.Open(CQVFile::MODE_READ) && config.ReadDWord(kind) && kind == 1 &&
      config.ReadString(&name)) {
    config.Close();
    // GetTempPath refuses a name that is not a plain file name.
    CQVString font = GetTempPath(name);
    struct stat st;
    if (font.GetLength() && stat(Path8(font).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > 0) {
      CFT_FontServer* ft = new CFT_FontServer;
      if (ft->SetFontFile(font)) return ft;
      delete ft;
    }
  }
  return new CmacFontServer;
}

// --- TrueType download -------------------------------------------------------------

CFontServer::~CFontServer() {
  CloseDownload();
}

void CFontServer::CloseDownload() {
  if (!m_downloadFile) return;
  delete m_downloadFile;
  m_downloadFile = nullptr;
  unlink(m_partPath.c_str());
}

bool CFontServer::OpenDownload(const CQVString& name) {
  CQVString path = GetTempPath(name);
  if (m_downloadFile || path.GetLength() == 0) return false;
  m_received = 0;
  m_downloadPath = path;
  m_downloadFile = new CQVFile(path);
  if (!m_downloadFile->CreateBeside(path)) {
    delete m_downloadFile;
    m_downloadFile = nullptr;
    return false;
  }
  m_partPath = Path8(m_downloadFile->GetPath());
  return true;
}

bool CFontServer::BeginDownload(const CQVString& name) {
  std::string n = Path8(name);
  Trace("Begin ttf download: %s", n.c_str());
  if (m_downloadFile) {
    Trace("ERROR: Download in progress");
    return false;
  }
  if (!OpenDownload(name)) return false;
  CQVServer* server = GetQVServer();
  CQVMSG msg(kDownloadHandle, kMsgFontFileRequest, 64, 0);
  msg.WriteString(name);
  if (!server || !server->SendMsg(&msg)) {
    CloseDownload();
    return false;
  }
  Trace("FontFile %s opened for download", n.c_str());
  return true;
}

bool CFontServer::OnDownloadData(CQVMSG* msg) {
  if (!m_downloadFile || !msg) return false;
  if (msg->GetMsgId() != kMsgFontFileData) {
    Trace("FontServer: error, not file data message");
    return false;
  }
  if (msg->GetHandle() != kDownloadHandle) {
    Trace("FontServer: error, wrong sender id");
    return false;
  }
  uint32_t total = 0, length = 0;
  msg->ReadDWord(&total);
  msg->ReadDWord(&length);
  const uint8_t* payload = msg->GetPayload();
  uint32_t at = msg->GetPosition();
  // A chunk that claims more than its message holds is a broken download.
  if (msg->HasError() || !payload || at > msg->GetLength() || length > msg->GetLength() - at) {
    Trace("FontServer: error, chunk longer than its message");
    CloseDownload();
    return false;
  }
  if (!m_downloadFile->Write(payload + at, length)) {
    CloseDownload();
    return false;
  }
  uint64_t received = (uint64_t)m_received + length;
  m_received = (uint32_t)std::min<uint64_t>(received, 0xFFFFFFFF);
  Trace("ttf download %u of %u bytes", m_received, total);
  if (received > total) Trace("ERROR Received more data than expected!");
  if (received < total) return false;
  bool ok = m_downloadFile->Close() == 1;
  delete m_downloadFile;
  m_downloadFile = nullptr;
  std::string target = Path8(m_downloadPath);
  if (!ok || rename(m_partPath.c_str(), target.c_str()) != 0) {
    unlink(m_partPath.c_str());
    return false;
  }
  return true;
}
