// The font server interface: every text the client shows is measured, wrapped
// and rendered by one font server held in a global pointer. The servers
// themselves (TrueType, bitmap fonts, platform fonts) derive from CFontServer.
//
// Extents are a 64-bit pair: width in the low 32 bits, height in the high 32.
// Sizes are pixel heights; a line size is in 1/64 units (0 = none); character
// arrays are 32-bit character codes with a count. The scale argument
// multiplies sizes before measuring and divides the results after (1 = none).
//
// Locking: the global pointer is replaced and used under the main window's
// render lock. The download fields are used only by the dispatching thread.
//
// Files: "font.config" (u32 kind, 1 = a TrueType file, then the file name
// as a string record) and "ZELVIEWER.FONT" in the cache folder; TrueType
// files under the name the controller gives them in the cache folder's
// "fonts" folder, which holds nothing else, so no name can reach a file of
// the client's. Names from the controller or from "font.config" become
// paths only when IsSafeFileName accepts them. Downloads go to a fresh
// file made beside the target (CQVFile::CreateBeside), never to a fixed
// name someone could have planted a link at.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "util/qvstring.h"

class CGLDIB;
class CQVDibDC;
class CQVFile;
class CQVMSG;

// Text-rendering record that text surfaces fill and pass to the server
// (20 32-bit words; the destination pointer takes words 16 and 17).
struct CTextParams {
  uint32_t size = 0;                   // pixel size of the font
  uint32_t lineSize = 0;               // 0, or a size in 1/64 units setting the minimum line height
  uint32_t flags = 0;                  // TEXT_* bits below
  uint32_t textColor = 0;              // 0x00BBGGRR
  uint32_t wrapMode = 0;               // 1: wrap into lines; otherwise one line with an ellipsis
  uint32_t maxLines = 0;               // 0 means 100
  uint32_t width = 0;                  // in: available width; out (TrueType server): rendered width
  uint32_t height = 0;                 // available height
  uint32_t outlineWidth = 0;           // border of an outlined texture
  uint32_t outlineColor = 0;           // 0x00BBGGRR
  uint32_t outlineAlpha = 0;           // 0..255; 0 = no outline
  uint32_t reuseTexture = 0xFFFFFFFF;  // GL texture name from an earlier rendering, or -1
  uint32_t textureWidth = 0;           // that texture's width; in buffer mode the row stride
  uint32_t textureHeight = 0;          // that texture's height
  uint32_t options = 0;            // OPTION_* bits below
  uint32_t outputOptions = 0;      // bit 0: return a bitmap in memory instead of a GL texture
  uint8_t* destination = nullptr;  // caller's 8-bit buffer to render into, or null
  uint32_t textWidth = 0;          // out: width of the laid-out text
  uint32_t textHeight = 0;         // out: lines x line height

  enum : uint32_t {
    TEXT_LEFT = 0x1,           // bitmap server: lines from the left instead of centred
    TEXT_CENTER = 0x2,         // centre each line
    TEXT_RIGHT = 0x4,          // right-align each line
    TEXT_MASK_MARKS = 0x2000,  // draw every "*" as a mask mark
    TEXT_TRIM = 0x4000         // trim the rendered bitmap to its inked part
  };
  enum : uint32_t {
    OPTION_MAY_REUSE = 0x1,     // the texture of reuseTexture may be reused when large enough
    OPTION_NO_ELLIPSIS = 0x100  // a line too wide is cut at the width without "..."
  };
};

static_assert(sizeof(void*) != 8 || sizeof(CTextParams) == 80,
              "the text record is 20 words on 64-bit platforms");

class CFontServer {
 public:
  // The controller's font-file request and its answer travel on this sink.
  static constexpr uint16_t kDownloadHandle = 0xD80;
  static constexpr uint16_t kMsgFontFileRequest = 8398;
  static constexpr uint16_t kMsgFontFileData = 8301;
  static constexpr size_t kMaxNameLength = 255;

  CFontServer() {}
  CFontServer(const CFontServer&) = delete;
  CFontServer& operator=(const CFontServer&) = delete;
  // Abandons a running download (its partial file is removed).
  virtual ~CFontServer();

  // True when the server renders that font file.
  virtual bool IsFont(const CQVString& path) { return false; }
  // True when the server can render that font file.
  virtual bool SetFontFile(const CQVString& path) { return false; }
  virtual int FontIndexForSize(int size) { return size; }
  virtual int SizeOfFontIndex(int index) { return index; }
  // The largest available size not above the given one.
  virtual int NearestFontSize(int size) { return size; }
  // The line height raised to what the line size needs.
  virtual int AdjustLineHeight(int lineHeight, int lineSize) { return lineHeight; }
  // Lines after wrapping.
  virtual int CountLines(int size, int lineSize, int width, int maxLines, const CQVString& text) {
    return 1;
  }
  // String form: converts the text to 32-bit characters and measures them.
  // halfHeight (may be null) receives half the height where a server gives it.
  virtual uint64_t GetTextExtent(int size, int lineSize, const CQVString& text, int mode, int flags,
                                 int scale, int* halfHeight);
  virtual uint64_t GetTextExtent(int size, int lineSize, const uint32_t* chars, int count, int mode,
                                 int flags, int scale, int* halfHeight) {
    return 0;
  }
  // Widths of every prefix in one call: (*out)[n] is the width
  // GetTextExtent gives the first n characters, for n = 0..count ((*out)[0]
  // = 0). Caret placement needs them all; this base measures each prefix,
  // servers that lay a line out once override it with one pass.
  virtual void GetPrefixWidths(int size, int lineSize, const uint32_t* chars, int count, int mode,
                               int flags, std::vector<int32_t>* out);
  // Where a caret stands before each character of one line: (*out)[n] for
  // n = 0..count is the pen position after the first n characters as the
  // line is drawn, so a caret there falls between two glyphs. This base
  // takes the prefix widths, for servers that measure a text by its
  // advances alone.
  virtual void GetCaretPositions(int size, int lineSize, const uint32_t* chars, int count,
                                 int flags, std::vector<int32_t>* out) {
    GetPrefixWidths(size, lineSize, chars, count, 2, flags, out);
  }
  // How many leading characters fit in the width.
  virtual int CharsThatFit(int size, const uint32_t* chars, int count, int width) { return 0; }
  virtual void UnloadFonts() {}
  virtual bool LoadFonts(uint32_t check) { return false; }
  // A new texture holding the text as 8-bit coverage, or null.
  virtual CGLDIB* RenderTextTexture(const CQVString& text, CTextParams* params) { return nullptr; }
  // Draws the text into the bitmap in the colour (0x00BBGGRR).
  virtual int DrawTextToDC(const CQVString& text, CTextParams* params, int x, int y, CQVDibDC* dc,
                           uint32_t colour) {
    return 0;
  }
  virtual bool IsFont2(const CQVString& path) { return false; }

  // 0 for every server but the TrueType one (1).
  uint32_t GetKind() const { return m_kind; }

  // The text as 32-bit character codes (up to its terminator).
  static std::vector<uint32_t> ToChars(const CQVString& text);
  // A path as the 8-bit string the file system takes; "" when it does not
  // narrow.
  static std::string Path8(CQVString path);

  // --- Files -------------------------------------------------------------------
  // A name that may become a path component: 1 to kMaxNameLength bytes, no
  // "/", no NUL, not "." or "..".
  static bool IsSafeFileName(const CQVString& name);
  // The name in the downloaded fonts' folder (cache folder/fonts); "" when
  // the name is not safe or there is no such folder.
  static CQVString GetTempPath(const CQVString& name);
  // "ZELVIEWER.FONT" in the cache folder.
  static CQVString GetFontFilePath();
  // Sum of the file's bytes, wrapping at 32 bits; 0 when it cannot be read
  // or is empty.
  static uint32_t GetFileByteSum(const CQVString& name);
  // Rewrites "font.config" whole (temporary file renamed over it).
  static bool WriteFontConfig(uint32_t kind, const CQVString& name);
  // The server to start with: the TrueType server for the file "font.config"
  // names, else the platform server.
  static CFontServer* CreateFromConfig();

  // --- TrueType download -----------------------------------------------------
  // Opens the file and asks the controller for it (8398 on the download
  // sink). False when a download runs, the name is not safe, the file
  // cannot be made or the request cannot be sent. The bytes go to a file
  // beside the target, renamed over it only once complete: a face that maps
  // the old file never sees it change.
  bool BeginDownload(const CQVString& name);
  // BeginDownload's first half: opens the file, sends nothing.
  bool OpenDownload(const CQVString& name);
  // One 8301 message: appends its chunk. True once the total is reached (the
  // file is then in place). A chunk longer than its message abandons the
  // download.
  bool OnDownloadData(CQVMSG* msg);
  CQVString GetDownloadName() const { return m_downloadPath; }
  bool IsDownloading() const { return m_downloadFile != nullptr; }
  // Closes and forgets a running download, removing its partial file.
  void CloseDownload();

 protected:
  uint32_t m_kind = 0;

 private:
  CQVFile* m_downloadFile = nullptr;
  CQVString m_downloadPath;
  std::string m_partPath;  // where the bytes go until complete
  uint32_t m_received = 0;
};

// A rendering record's handed-over texture (reuseTexture) is the server's
// from the call on: reused, or queued for deletion. Servers hold one of
// these over RenderTextTexture; a path that passes the name on sets
// reuseTexture to -1, and whatever name is left at the end is queued.
class CTextureHandOver {
 public:
  explicit CTextureHandOver(CTextParams* params) : m_params(params) {}
  ~CTextureHandOver();
  CTextureHandOver(const CTextureHandOver&) = delete;
  CTextureHandOver& operator=(const CTextureHandOver&) = delete;

 private:
  CTextParams* m_params;
};

// Where a text bitmap's ink goes. A glyph may ink columns left of its pen
// or past its advance, and a centred line need not fall on whole pixels, so
// the servers draw their lines into a bitmap with `margin` spare columns on
// each side of the used width and then keep the columns that hold ink:
// moved, as a whole, so that the ink lies within the used width wherever it
// fits; ink wider than that starts at column 0 and runs on past the used
// width, and `inkWidth` then says how far (what is drawn must cover it;
// widgets still lay the text out by the used width). Rows stay where they
// are; `inkRows` tells how far down the ink reaches (a descender may pass
// the used height).
struct CTextInk {
  std::vector<uint8_t> pixels;  // rows of `stride` bytes
  int stride = 0;               // the used width (at least 1) or the ink's end, rounded up to 4
  int inkWidth = 0;             // columns from 0 that hold ink: at least the used width
  int inkRows = 0;              // rows from 0 down to the last that holds ink
};
// Columns to leave on each side for glyphs of a line height.
int TextInkMargin(int lineHeight);
// `drawn`: rows x drawnStride bytes, the used box starting at column
// `margin`. Rows stay as they are.
void PlaceTextInk(const uint8_t* drawn, int drawnStride, int rows, int margin, int usedWidth,
                  CTextInk* out);

// The process's font server; null when there is none (text then measures 0
// and is not rendered). Guarded by the main window's render lock.
CFontServer* GetFontServer();
void SetFontServer(CFontServer* server);

inline uint32_t ExtentWidth(uint64_t extent) {
  return (uint32_t)extent;
}
inline uint32_t ExtentHeight(uint64_t extent) {
  return (uint32_t)(extent >> 32);
}
