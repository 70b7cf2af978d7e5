// CKeyboardHeader: the on-screen keyboard's header that the viewer's
// text-entry overlay puts on the screen: a dark title bar with a label and
// a close button, an optional icon, and a rounded input field holding an
// edit text. Typing goes through the platform keyboard into the edit text;
// the header lays its children out for both orientations, places the field
// over the text surface being edited (or centred, or over an anchor
// surface) and ends the entry when its close button is pressed.
//
// The header keeps the ids of the target and anchor, never pointers: both
// are controller surfaces that a message may remove while the header is
// open. Its children belong to the tree; the references here do not own.
#pragma once

#include <stdint.h>

#include "surf/surf.h"
#include "surf/surf_keystate.h"
#include "util/qvstring.h"

class CSurfEditText;
class CSurfRect;
class CSurfText;

// The header's second interface: a key was activated.
class CKeyHandler {
 public:
  virtual ~CKeyHandler() {}
  virtual void OnKeyActivated() = 0;
};

class CKeyboardHeader : public CSurf, public CKeyHandler {
 public:
  static constexpr uint32_t kSurfaceFormId = 0xFC000001;
  static constexpr uint32_t kEditId = 32767;
  static constexpr uint32_t kFieldId = 1;
  static constexpr uint32_t kCloseImage = 26;

  // The caller's 144-byte record of the record form.
  struct Record {
    uint32_t target = 0;
    char label[64] = {};
    char text[64] = {};
    uint32_t icon = 0;
    uint32_t editFlags = 0;
    uint32_t centred = 0;
  };
  static_assert(sizeof(Record) == 144, "the entry record is 144 bytes");

  // Message form: target id, label, initial text, icon image id, three
  // ignored words; centred.
  CKeyboardHeader(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, CQVMSG* msg);
  // Record form: as the message form with the launcher's icon; the edit
  // flags go to the edit text's password flags.
  CKeyboardHeader(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, const Record& record);
  // Surface form: over a text surface, with an edit text of the caller's
  // (or a new one in a field container) and a key-state block (or none).
  CKeyboardHeader(CSurf* parent, const CQVRect& rect0, const CQVRect& rect1, CSurfText* target,
                  CSurfEditText* edit, const KeyStateBlock* block);

  static void ReadKeyState(CQVMSG* msg, KeyStateBlock* block) { ::ReadKeyState(msg, block); }

  // The close button ends the entry with an empty text.
  int OnChildCommand(CSurf* child, uint32_t code, uint32_t value) override;
  void OnKeyActivated() override { SendEmptyText(); }
  // CloseTextEntry(target id, 0, empty text) through the host.
  void SendEmptyText();
  // Lays the children out in one orientation's client rectangle.
  void Layout(int index);

  uint32_t GetTargetId() const { return m_targetId; }
  void SetTargetId(uint32_t id) { m_targetId = id; }
  uint32_t IsCentred() const { return m_centred; }
  const KeyStateBlock& GetKeyState() const { return m_keyState; }
  CSurfText* GetLabel() const { return m_label; }
  CSurfRect* GetBar() const { return m_bar; }
  CSurfRect* GetBarLine() const { return m_barLine; }
  CSurf* GetCloseButton() const { return m_close; }
  CSurf* GetIcon() const { return m_icon; }
  CSurf* GetFieldContainer() const { return m_field; }
  CSurfRect* GetFieldBackground() const { return m_fieldBackground; }
  CSurfRect* GetFieldFrame() const { return m_fieldFrame; }
  CSurfEditText* GetEditText() const { return m_edit; }

 private:
  // The shared tail of the message and record forms.
  void Build(const CQVString& label, const CQVString& text, uint32_t icon, bool launcherIcon);
  void MakeBar();
  void MakeClose();
  void MakeLabel(const CQVString& text);
  // The field background and frame under a parent (the header or the
  // field container).
  void MakeField(CSurf* parent);
  int Scale(int n) const;
  // A surface found by id from the root; none for id 0.
  CSurf* FindInTree(uint32_t id) const;

  uint32_t m_targetId = 0;
  CSurfText* m_label = nullptr;
  CSurfRect* m_bar = nullptr;
  CSurfRect* m_barLine = nullptr;
  CSurf* m_close = nullptr;
  CSurf* m_icon = nullptr;
  CSurf* m_field = nullptr;
  CSurfRect* m_fieldBackground = nullptr;
  CSurfRect* m_fieldFrame = nullptr;
  CSurfEditText* m_edit = nullptr;
  KeyStateBlock m_keyState;
  uint32_t m_centred = 0;
};
