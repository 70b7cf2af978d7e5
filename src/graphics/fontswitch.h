// CFontSwitch: the main window dispatcher's share of the font messages. It
// chooses and replaces the global font server (20156 announcements, finished
// 8301 TrueType downloads, 20123 bitmap-font downloads) and answers string
// measurements (20131). It reaches the main window through CGraphicsHost and
// the controller through GetQVServer().
//
// Messages (little-endian):
//   20156 in:  u32 audio 1, u32 audio 2, string title, u32, string TrueType
//              file name, u32 byte sum of that file
//   8398 out:  string file name (sink 0xD80)   8301 in: u32 total, u32 length, bytes
//   20238 out: empty, the server changed after a download
//   20123 in:  u32 total, u32 offset, u32 length, bytes of "ZELVIEWER.FONT"
//   20131 in:  u32 v1, u32 v2, u32 size, u32 count, count strings
//         out: u32 v1, u32 v2, u32 n, n u32 widths
//
// Threads: every operation runs on the dispatching thread. Servers are
// replaced, and the bitmap-font file written, under the host's render lock.
#pragma once

#include <stdint.h>

#include <string>

class CQVFile;
class CQVMSG;
class CQVString;

class CFontSwitch {
 public:
  static constexpr uint16_t kMsgAnnounce = 20156;
  static constexpr uint16_t kMsgServerChanged = 20238;
  static constexpr uint16_t kMsgBitmapFont = 20123;
  static constexpr uint16_t kMsgMeasure = 20131;
  static constexpr uint32_t kRedrawFlags = 0x10200;

  CFontSwitch() {}
  ~CFontSwitch();
  CFontSwitch(const CFontSwitch&) = delete;
  CFontSwitch& operator=(const CFontSwitch&) = delete;

  // Handles 20156, 8301, 20123 and 20131; false for any other id.
  bool OnMessage(CQVMSG* msg);
  // A new session: downloads left unfinished by the last one are abandoned.
  void OnSessionStart();
  bool IsBitmapDownloadOpen() const { return m_bitmapFile != nullptr; }

  void OnAnnounce(CQVMSG* msg);
  void OnFontFileData(CQVMSG* msg);
  void OnBitmapFontData(CQVMSG* msg);
  void OnMeasure(CQVMSG* msg);

 private:
  void AbandonBitmapDownload();
  void FinishBitmapDownload();

  CQVFile* m_bitmapFile = nullptr;  // the open bitmap-font file, beside its target
  std::string m_bitmapPart;
  uint64_t m_bitmapReceived = 0;
};
