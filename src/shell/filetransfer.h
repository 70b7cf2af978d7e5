// CFileTransfer: the controller's file requests. A save request (20134)
// asks the user for a place through a file panel, opens the file and
// confirms with 20209; the content follows in 20135 chunks. An open request
// (21205) asks for a file and sends it: below 500000 bytes at once as 20248,
// else in 20257 chunks that the session thread sends one per cycle
// (SendUploadChunk). At most one file is being saved and one being sent.
//
// A save is written to a temporary file beside the chosen one and renamed
// over it after the last chunk, so a cancelled (total 0), abandoned or
// replaced save, or one the session's end interrupts, leaves an existing
// file as it was.
//
// Threads: requests run on the dispatching thread (the session thread, or
// the message thread in queue mode 1), which waits for the panel without
// holding any lock; chunks go out on the session thread. m_lock guards the
// save and upload state and is never held while a panel runs or a message
// is sent; it is taken after the main window's locks.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/fileprompt.h"

class CQVMSG;

class CFileTransfer {
 public:
  enum : uint16_t {
    kMsgSaveRequest = 20134,
    kMsgSaveData = 20135,
    kMsgSaveOpen = 20209,
    kMsgOpenRequest = 21205,
    kMsgUploadFile = 20248,
    kMsgUploadChunk = 20257,
  };
  // Files below this go in one 20248; chunks hold at most kChunkBytes.
  static constexpr uint32_t kWholeFileLimit = 500000;
  static constexpr uint32_t kChunkBytes = 256000;
  // The panel's answer buffer, in characters (its terminator included).
  static constexpr size_t kPromptBufferChars = 1024;

  using Sender = std::function<void(CQVMSG*)>;
  // prompt null: the panels in use (GetFilePrompt) at each request.
  explicit CFileTransfer(Sender send, CFilePrompt* prompt = nullptr);
  ~CFileTransfer();
  CFileTransfer(const CFileTransfer&) = delete;
  CFileTransfer& operator=(const CFileTransfer&) = delete;

  // 20134 {request id, five strings: the fourth the type, the fifth the
  // suggested name}.
  void OnSaveRequest(CQVMSG* msg);
  // 20135 {total, offset, length, bytes}.
  void OnSaveData(CQVMSG* msg);
  // 21205 {request id, four strings: the fourth the type filter}.
  void OnOpenRequest(CQVMSG* msg);

  // The save request's work: a save panel for the type with the suggested
  // name, then SaveToPath.
  void SaveRequest(uint32_t requestId, const std::string& type, const std::string& name);
  // Opens path for a save (an open one is abandoned first) and confirms
  // with 20209 {request id}; nothing on failure.
  void SaveToPath(uint32_t requestId, const std::string& path);
  // An open panel without a filter; true with the chosen path.
  bool ChooseFile(std::string* path);
  // Prints "Received <offset> of <total> bytes" after each 20135 chunk and
  // "ERROR Writing to file!" when a write fails (the viewer's console).
  void SetChunkReports(bool on) { m_chunkReports = on; }

  // Session thread, once per cycle when the link can take data: the next
  // 20257 chunk of the upload. 1 when a chunk went out.
  int SendUploadChunk();
  bool HasUpload();
  bool HasSave();
  // The request id of the last 21205.
  uint32_t GetLastFileRequestId();

  // Panels may run (a session starts).
  void BeginSession();
  // Ends the panels running now and refuses new ones until BeginSession.
  void StopPrompts();
  // The session ended: panels stopped, the upload closed, a save in
  // progress abandoned (only its temporary file is removed).
  void EndSession();

  // The local path of a panel's answer: %XX escapes decoded, then
  // "file://localhost" or else "file://" removed. False for an answer that
  // would not fit the panel's buffer or that decodes to no usable path.
  static bool PathFromPanelAnswer(const std::string& url, std::string* path);
  // The suggested name's last component ("" for none, "." or "..").
  static std::string SuggestedName(const std::string& name);
  // "*.ext" for a type ("jpg", ".jpg" or "*.jpg"); "" for "*.*", an empty
  // type or one a panel filter cannot hold.
  static std::string FilterPattern(const std::string& type);

 private:
  struct Save {
    int fd = -1;
    std::string path;  // the chosen file
    std::string temp;  // written until the last chunk
    uint64_t written = 0;
  };
  struct Upload {
    int fd = -1;
    uint32_t requestId = 0;
    uint64_t position = 0;
  };
  CFilePrompt* Prompt();
  // Runs a panel; false when cancelled or the answer is unusable.
  bool AskPath(const FilePromptRequest& request, std::string* path);
  // Under m_lock: closes the save, removing its temporary file; with
  // `commit` renames it over the chosen file instead. False when the commit
  // failed.
  bool EndSaveLocked(bool commit);
  void CloseUploadLocked();
  // Opens a temporary file beside path: -1 on failure.
  static int OpenTemporary(const std::string& path, std::string* temp);

  Sender m_send;
  CFilePrompt* m_prompt;
  CPromptCancel m_cancel;
  std::mutex m_lock;
  Save m_save;                     // m_lock
  Upload m_upload;                 // m_lock
  uint32_t m_lastFileRequest = 0;  // m_lock
  // Counts session ends: a panel answered across one is dropped.
  uint32_t m_session = 0;  // m_lock
  std::atomic<bool> m_chunkReports{false};
};
