#include "shell/filetransfer.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "comm/qvmsg.h"
#include "platform/atomicfile.h"
#include "platform/folders.h"

namespace {
// The 32-bit size fields cannot describe a file this large.
constexpr uint64_t kMaxSendable = 0xFFFFFFFFull;

std::string Utf8(const CQVString& text) {
  CQVString utf8(text);
  utf8.ASCIIToUTF8();
  return std::string((const char*)(char*)utf8);
}

void Say(const char* format, const std::string& text) {
  printf(format, text.c_str());
  fflush(stdout);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly n bytes at offset; false on an error or an early end.
bool ReadAt(int fd, uint8_t* out, size_t n, uint64_t offset) {
  while (n) {
    ssize_t got = pread(fd, out, n, (off_t)offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= (size_t)got;
    offset += (uint64_t)got;
  }
  return true;
}
}  // namespace

CFileTransfer::CFileTransfer(Sender send, CFilePrompt* prompt)
    : m_send(std::move(send)), m_prompt(prompt) {}

CFileTransfer::~CFileTransfer() {
  m_cancel.Cancel();
  std::lock_guard<std::mutex> hold(m_lock);
  EndSaveLocked(false);
  CloseUploadLocked();
}

CFilePrompt* CFileTransfer::Prompt() {
  return m_prompt ? m_prompt : GetFilePrompt();
}

// --- Panel answers ----------------------------------------------------------------------

bool CFileTransfer::PathFromPanelAnswer(const std::string& url, std::string* path) {
  // The panel writes at most size - 1 characters; a longer answer would be
  // cut, and a cut path names another file.
  size_t chars = 0;
  for (unsigned char c : url)
    if ((c & 0xC0) != 0x80) chars++;
  if (chars > kPromptBufferChars - 1) return false;
  std::string decoded;
  for (size_t i = 0; i < url.size(); i++) {
    int hi, lo;
    if (url[i] == '%' && i + 2 < url.size() && (hi = HexValue(url[i + 1])) >= 0 &&
        (lo = HexValue(url[i + 2])) >= 0) {
      decoded += (char)(hi << 4 | lo);
      i += 2;
    } else {
      decoded += url[i];
    }
  }
  static const char kLocalhost[] = "file://localhost";
  static const char kScheme[] = "file://";
  if (decoded.compare(0, sizeof kLocalhost - 1, kLocalhost) == 0)
    decoded.erase(0, sizeof kLocalhost - 1);
  else if (decoded.compare(0, sizeof kScheme - 1, kScheme) == 0)
    decoded.erase(0, sizeof kScheme - 1);
  // An escaped NUL would end the path early at every system call.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return false;
  *path = decoded;
  return true;
}

std::string CFileTransfer::SuggestedName(const std::string& name) {
  // The controller names a file, never a place: "../../.bashrc" offers
  // ".bashrc" in the download folder.
  size_t slash = name.rfind('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last == "." || last == "..") return "";
  return last;
}

std::string CFileTransfer::FilterPattern(const std::string& type) {
  std::string ext = type;
  if (ext.compare(0, 2, "*.") == 0)
    ext.erase(0, 2);
  else if (ext.compare(0, 1, ".") == 0)
    ext.erase(0, 1);
  // "*.*" (now "*") shows every file, as does a type no pattern can hold.
  if (ext.empty() || ext.size() > 32 || ext[0] == '.') return "";
  for (char c : ext) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '+' || c == '.';
    if (!ok) return "";
  }
  return "*." + ext;
}

bool CFileTransfer::AskPath(const FilePromptRequest& request, std::string* path) {
  std::string url;
  if (!Prompt()->Run(request, &m_cancel, &url)) return false;
  if (PathFromPanelAnswer(url, path)) return true;
  Say("File panel: answer not usable (%s)\n", url.substr(0, 200));
  return false;
}

// --- Save ---------------------------------------------------------------------------------

int CFileTransfer::OpenTemporary(const std::string& path, std::string* temp) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return -1;
  // Room in the name for the dot and the suffix.
  if (base.size() > 200) base.resize(200);
  struct stat old;
  bool exists = stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return -1;
  for (int attempt = 0; attempt < 16; attempt++) {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != (ssize_t)sizeof r) r = (uint32_t)getpid() + attempt;
    char suffix[24];
    snprintf(suffix, sizeof suffix, ".part-%08x", r);
    std::string name = dir + "." + base + suffix;
    // 0666 under the umask, as a file the user saves would get.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A file that is replaced keeps its permissions.
      if (exists) fchmod(fd, old.st_mode & 07777);
      *temp = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool CFileTransfer::EndSaveLocked(bool commit) {
  if (m_save.fd < 0) return true;
  bool ok = true;
  if (commit) {
    ok = fsync(m_save.fd) == 0;
    ok = close(m_save.fd) == 0 && ok;
    ok = ok && rename(m_save.temp.c_str(), m_save.path.c_str()) == 0;
    if (!ok) Say("File: could not be completed: %s\n", m_save.path);
  } else {
    close(m_save.fd);
  }
  if (!ok || !commit) unlink(m_save.temp.c_str());
  m_save = Save();
  return ok;
}

void CFileTransfer::OnSaveRequest(CQVMSG* msg) {
  uint32_t requestId;
  if (!msg || !msg->ReadInt(&requestId)) return;
  CQVString fields[5];
  for (CQVString& f : fields) msg->ReadString(f);
  SaveRequest(requestId, Utf8(fields[3]), Utf8(fields[4]));
}

void CFileTransfer::SaveRequest(uint32_t requestId, const std::string& type,
                                const std::string& name) {
  FilePromptRequest request;
  request.save = 1;
  request.folder = DownloadFolder();
  request.name = SuggestedName(name);
  request.pattern = FilterPattern(type);
  uint32_t session;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    session = m_session;
  }
  std::string path;
  if (!AskPath(request, &path)) return;
  Say("File: %s\n", path);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A panel answered across a session's end is dropped.
    if (session != m_session) return;
  }
  SaveToPath(requestId, path);
}

bool CFileTransfer::ChooseFile(std::string* path) {
  FilePromptRequest request;
  request.save = 0;
  request.folder = DownloadFolder();
  uint32_t session;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    session = m_session;
  }
  if (!AskPath(request, path)) return false;
  Say("File: %s\n", *path);
  std::lock_guard<std::mutex> hold(m_lock);
  return session == m_session;
}

void CFileTransfer::SaveToPath(uint32_t requestId, const std::string& chosen) {
  std::string path = chosen;
  // A chosen link is followed, as writing through it would.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) path = resolved;
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    EndSaveLocked(false);
    std::string temp;
    int fd = OpenTemporary(path, &temp);
    if (fd < 0) {
      Say("File: cannot write beside %s\n", path);
      return;
    }
    m_save.fd = fd;
    m_save.path = path;
    m_save.temp = temp;
    m_save.written = 0;
  }
  CQVMSG answer(0, kMsgSaveOpen, 4, 0);
  answer.WriteInt(requestId);
  m_send(&answer);
}

void CFileTransfer::OnSaveData(CQVMSG* msg) {
  if (!msg) return;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_save.fd < 0) return;
  uint32_t total = 0, offset = 0, length = 0;
  const char* fault = nullptr;
  if (!msg->ReadInt(&total) || !msg->ReadInt(&offset) || !msg->ReadInt(&length))
    fault = "cut header";
  else if (length > msg->GetLength() - msg->GetPosition())
    fault = "length past the payload";
  else if (offset != m_save.written)
    fault = "offset is not the bytes written";
  else if ((uint64_t)offset + length > total)
    fault = "bytes past the total";
  else if (length && !WriteAll(m_save.fd, msg->GetReadPtr(), length))
    fault = "write failed";
  if (fault) {
    if (m_chunkReports.load() && !strcmp(fault, "write failed")) printf("ERROR Writing to file!\n");
    Say("File: save abandoned (%s)\n", fault);
    EndSaveLocked(false);
    return;
  }
  m_save.written += length;
  if (m_chunkReports.load()) printf("Received %u of %u bytes\n", offset, total);
  // Total 0 is the controller's cancel: the chosen file stays as it was.
  if (m_save.written >= total) EndSaveLocked(total != 0);
}

bool CFileTransfer::HasSave() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_save.fd >= 0;
}

// --- Open and upload ----------------------------------------------------------------------

void CFileTransfer::CloseUploadLocked() {
  if (m_upload.fd >= 0) close(m_upload.fd);
  m_upload = Upload();
}

void CFileTransfer::OnOpenRequest(CQVMSG* msg) {
  uint32_t requestId;
  if (!msg || !msg->ReadInt(&requestId)) return;
  CQVString fields[4];
  for (CQVString& f : fields) msg->ReadString(f);
  FilePromptRequest request;
  request.save = 0;
  request.pattern = FilterPattern(Utf8(fields[3]));
  uint32_t session;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastFileRequest = requestId;
    session = m_session;
  }
  std::string path;
  if (!AskPath(request, &path)) return;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    // The upload being sent is dropped even when the new file fails.
    std::lock_guard<std::mutex> hold(m_lock);
    if (session == m_session) CloseUploadLocked();
  }
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  uint64_t size = (uint64_t)st.st_size;
  if (size > kMaxSendable) {
    printf("File too large to send (%llu bytes): %s\n", (unsigned long long)size, path.c_str());
    fflush(stdout);
    close(fd);
    return;
  }
  if (size >= kWholeFileLimit) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (session != m_session) {
      close(fd);
      return;
    }
    m_upload.fd = fd;
    m_upload.requestId = requestId;
    m_upload.position = 0;
    return;
  }
  std::vector<uint8_t> bytes(size);
  bool read = ReadAt(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  if (!read) return;
  CQVMSG answer(0, kMsgUploadFile, (uint32_t)size + 128, 0);
  answer.WriteInt(requestId);
  answer.WriteString(CQVString(path.c_str()));
  answer.WriteInt((uint32_t)size);
  answer.WriteData(bytes.data(), (uint32_t)size);
  m_send(&answer);
}

int CFileTransfer::SendUploadChunk() {
  std::vector<uint8_t> chunk;
  uint32_t requestId, total, position;
  {
    // The file is read under the lock, so a replacing 21205 on another
    // thread never closes it mid-read.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_upload.fd < 0) return 0;
    struct stat st;
    if (fstat(m_upload.fd, &st) != 0 || (uint64_t)st.st_size > kMaxSendable ||
        (uint64_t)st.st_size < m_upload.position) {
      printf("File: upload ended, the file changed\n");
      fflush(stdout);
      CloseUploadLocked();
      return 0;
    }
    total = (uint32_t)st.st_size;
    position = (uint32_t)m_upload.position;
    uint32_t n = total - position < kChunkBytes ? total - position : kChunkBytes;
    chunk.resize(n);
    if (!ReadAt(m_upload.fd, chunk.data(), n, position)) {
      CloseUploadLocked();
      return 0;
    }
    requestId = m_upload.requestId;
    m_upload.position += n;
    if (m_upload.position >= total) CloseUploadLocked();
  }
  uint32_t n = (uint32_t)chunk.size();
  CQVMSG msg(0, kMsgUploadChunk, 16 + n, 0);
  msg.WriteInt(requestId);
  msg.WriteInt(total);
  msg.WriteInt(position);
  msg.WriteInt(n);
  msg.WriteRaw(chunk.data(), n);
  m_send(&msg);
  return 1;
}

bool CFileTransfer::HasUpload() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_upload.fd >= 0;
}

uint32_t CFileTransfer::GetLastFileRequestId() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lastFileRequest;
}

// --- Session -----------------------------------------------------------------------------

void CFileTransfer::BeginSession() {
  m_cancel.Reset();
}

void CFileTransfer::StopPrompts() {
  m_cancel.Cancel();
}

void CFileTransfer::EndSession() {
  m_cancel.Cancel();
  std::lock_guard<std::mutex> hold(m_lock);
  m_session++;
  EndSaveLocked(false);
  CloseUploadLocked();
}
