// The graphic store: every image the controller sends for the surfaces to
// draw (looked up by graphic id, or by resource digest), the vector
// primitives the controller has rendered at a chosen size, the shell's icons,
// and (through gldeletes.h) the GL names waiting for the render thread.
//
// Messages 20110, 20111, 20112, 20166, 20167, 20173, 20174, 20175 and 20186
// arrive through the main window's dispatcher at OnMessage.
//
// Locking: the image table (m_items, m_itemCount) is read and changed only
// under the render lock of the installed CGraphicsHost (the store's own lock
// when there is none); decoding runs outside it. The render pass holds that
// lock while it draws, so lookups from surfaces take it recursively. Icons
// are set at start-up before the first draw. Primitive items belong to the
// dispatching thread. Items let go of go to the host's garbage list, which
// releases them at the next frame; without a host they are released at once.
#pragma once

#include <stdint.h>

#include <atomic>

#include "graphics/gldeletes.h"
#include "util/qvcritical.h"
#include "util/qvrect.h"

class CAlphaDIB;
class CGLDIB;
class CQVDibDC;
class CQVMSG;
class CShadeDIB;

// One image item, reference-counted: the store holds one reference, each
// surface that keeps the item one more. Its pixels move once from the bitmap
// to a texture (GetRenderObject); from then on only the texture exists.
//
// Threads: AddRef and Release from any thread. GetRenderObject, MakeSized and
// DropTexture run under the render lock; the setters and the span and
// content builders run before the item is shared.
class CDIBDC32 {
 public:
  static constexpr uint32_t kResourceId = 0xFFFFFFFF;  // items found by digest
  enum : uint32_t {
    FLAG_STRETCH = 1,    // the two stretch values are present
    FLAG_HIT_SPANS = 4,  // hit spans are built
  };

  // Takes the bitmap (may be null); one reference.
  explicit CDIBDC32(CQVDibDC* bitmap);
  CDIBDC32(const CDIBDC32&) = delete;
  CDIBDC32& operator=(const CDIBDC32&) = delete;

  void AddRef();
  // At 0 the item deletes itself with its texture (given back through the
  // GL services, so a last release off the render thread makes no GL call),
  // its bitmap and its hit spans.
  void Release();

  // The texture, made from the bitmap on first use (flags 0), after which
  // the bitmap is freed. Null when neither exists or no GL services are
  // installed.
  CGLDIB* GetRenderObject();
  // The GL context is gone: the texture is let go without deleting its name.
  void DropTexture();

  // True when no spans were built; else whether (x, y) lies within its row's
  // span.
  bool HitTest(int x, int y) const;
  // Per row, the first and last column whose alpha is not 0.
  void BuildHitSpans();
  // A box-filtered copy fitting `size` (same id, size key `size`), or null
  // when the item already fits or its bitmap is gone.
  CDIBDC32* MakeSized(uint32_t size);
  // Narrows the content rectangle to the pixels with alpha 16 or more (the
  // whole bitmap when there are none).
  void ComputeContentRect();

  CQVDibDC* GetBitmap() const { return m_pBitmap; }
  uint32_t GetSizeKey() const { return m_sizeKey; }
  uint32_t GetId() const { return m_id; }
  uint32_t GetFlags() const { return m_flags; }
  uint32_t GetStretch1() const { return m_stretch1; }
  uint32_t GetStretch2() const { return m_stretch2; }
  int GetRefCount() const { return m_refs.load(); }
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  const CQVRect& GetContentRect() const { return m_content; }
  const uint8_t* GetDigest() const { return m_digest; }
  uint32_t GetHitSpanRows() const { return m_spanRows; }
  // (first, last) of row y; first > last for a row without such pixels.
  bool GetHitSpan(uint32_t y, uint32_t* first, uint32_t* last) const;

  void SetId(uint32_t id) { m_id = id; }
  void SetSizeKey(uint32_t size) { m_sizeKey = size; }
  void SetFlags(uint32_t flags, uint32_t stretch1, uint32_t stretch2);
  void SetDigest(const uint8_t digest[16]);

 protected:
  virtual ~CDIBDC32();

 private:
  CQVDibDC* m_pBitmap;
  CGLDIB* m_pTexture = nullptr;
  uint32_t m_sizeKey = 0;
  uint32_t m_id = 0;
  uint32_t m_flags = 0;
  uint32_t m_stretch1 = 0;
  uint32_t m_stretch2 = 0;
  std::atomic<int> m_refs{1};
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  CQVRect m_content;
  uint8_t m_digest[16] = {};
  uint32_t* m_pSpans = nullptr;  // (first, last) per row
  uint32_t m_spanRows = 0;
};

// One primitive item: a shape mask (layer A) and a grey layer copied under
// it (layer B), rendered at a height in two colours.
class CDIBPrimitive {
 public:
  CDIBPrimitive() {}
  CDIBPrimitive(const CDIBPrimitive&) = delete;
  CDIBPrimitive& operator=(const CDIBPrimitive&) = delete;
  virtual ~CDIBPrimitive();

  // Primitive data: i32 length A, i32 length B, u32 width, u32 height, then
  // the two TQF layers. 1 on success. Sides are 1..4096 and the layers must
  // lie within the bytes.
  int Load(const uint8_t* data, uint32_t length);
  // A new bitmap of width x height (the natural height for a height of 0 or
  // less), straight alpha; null for a height above 4096.
  CAlphaDIB* Render(uint32_t colourTop, uint32_t colourBottom, int opacity, int height);

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  CShadeDIB* m_pLayerA = nullptr;
  CShadeDIB* m_pLayerB = nullptr;
  int16_t m_offsetX = 0;
  int16_t m_offsetY = 0;
  uint16_t m_reserved = 0;
  uint32_t m_style = 0;  // bit 4: solid colouring
  uint16_t m_glossStart = 0;
  uint16_t m_glossEnd = 0;
  uint16_t m_glossBottom = 0;
  uint16_t m_glossEdgeRows = 0;
  uint32_t m_id = 0;
  uint32_t m_flags = 0;
  uint32_t m_word1 = 0;
  uint32_t m_word2 = 0;

 private:
  static CShadeDIB* LoadLayer(const uint8_t* data, uint32_t length);
};

class CGraphicStore {
 public:
  static constexpr int kMaxItems = 512;
  static constexpr int kMaxPrimitives = 512;
  static constexpr int kIcons = 32;
  // Controller-sent images and primitive renders: each side 1..4096, or up
  // to the side cap of graphics/imagecap.h when one is installed.
  static constexpr int kMaxSide = 4096;

  enum : uint16_t {
    MSG_ADD = 20110,
    MSG_DELETE = 20111,
    MSG_CLEAR = 20112,
    MSG_ADD_LOAD = 20166,
    MSG_ADD_DIGEST = 20167,
    MSG_ADD_PRIMITIVE = 20173,
    MSG_DELETE_PRIMITIVE = 20174,
    MSG_CLEAR_PRIMITIVES = 20175,
    MSG_SAVE_RESOURCE = 20186
  };
  // Image formats of 20110 and 20167 (any other value is PNG).
  enum : uint32_t { FORMAT_GIF = 1, FORMAT_TQF = 10, FORMAT_PRIMITIVE = 11 };
  // Resource cache types.
  enum : uint32_t { RESOURCE_PNG = 2, RESOURCE_JPEG = 3, RESOURCE_GIF = 4 };

  CGraphicStore();
  CGraphicStore(const CGraphicStore&) = delete;
  CGraphicStore& operator=(const CGraphicStore&) = delete;
  // Releases every image item and icon and deletes every primitive.
  virtual ~CGraphicStore();

  // One controller message; other ids are ignored.
  virtual void OnMessage(CQVMSG* msg);

  // The first item with the id (size 0), or one fitting `size`: a cached
  // scaled copy, a new one (kept in the table), or the item itself when no
  // copy is needed or there is no room. No reference is added.
  CDIBDC32* FindItem(uint32_t id, uint32_t size);
  // The item with the resource digest, loaded from the resource cache
  // (PNG or JPEG) when not held yet. No reference is added.
  CDIBDC32* FindResourceItem(const uint8_t digest[16]);
  // Icon slot 0..31, or null.
  CDIBDC32* GetIcon(int n);
  // Copies `height` rows of `width` pixels (`stride` bytes apart, bottom row
  // first) into a new item in icon slot n, replacing what was there.
  void SetIconPixels(const uint8_t* pixels, int stride, int width, int height, int n);
  // The first primitive with the id, or null.
  CDIBPrimitive* FindPrimitive(uint32_t id);
  // Hands every image item to the garbage list and empties the table.
  void ReleaseAll();
  // The GL context is gone: every item lets its texture go without deleting
  // it, and the deletion queues are emptied.
  void OnGLContextLost();
  void OnGLContextRestore();

  // GL names from any thread, deleted by the render pass (see gldeletes.h).
  static void DeleteBuffer(uint32_t name) { CGLDeleteQueues::DeleteBuffer(name); }
  static void DeleteTexture(uint32_t name) { CGLDeleteQueues::DeleteTexture(name); }
  static void FlushDeletes() { CGLDeleteQueues::FlushDeletes(); }

  int GetItemCount();
  // Item i of the table (no reference added), or null.
  CDIBDC32* GetItem(int i);
  int GetPrimitiveCount() const { return m_primitiveCount; }
  CDIBPrimitive* GetPrimitive(int i) const;

 private:
  // Holds the render lock (or the store's own lock) for its scope.
  class CTableLock {
   public:
    explicit CTableLock(CGraphicStore* store);
    ~CTableLock();
    CTableLock(const CTableLock&) = delete;
    CTableLock& operator=(const CTableLock&) = delete;

   private:
    CQVCritical* m_lock;
  };

  struct CItemHeader {
    uint32_t id = 0, flags = 0, stretch1 = 0, stretch2 = 0;
  };
  CItemHeader ReadItemHeader(CQVMSG* msg);
  void AddGraphicStore(CQVMSG* msg, bool withDigest);
  void AddGraphicStoreLoad(CQVMSG* msg);
  void DeleteGraphicStore(CQVMSG* msg);
  void ClearGraphicStore();
  void AddPrimitiveStore(CQVMSG* msg);
  void DeletePrimitiveStore(CQVMSG* msg);
  void ClearPrimitiveStore();
  void SaveGraphicResource(CQVMSG* msg);

  CDIBDC32* LoadTQF1(const uint8_t* data, uint32_t length);
  CDIBDC32* LoadTQF2(const uint8_t* data, uint32_t length);
  CDIBPrimitive* LoadPrimitive(const uint8_t* data, uint32_t length);
  // Cached bytes of type 2 (PNG, or TQF written by an older client).
  CDIBDC32* LoadCachedImage(const uint8_t* data, uint32_t length);

  // Table changes; the table lock held.
  void RemoveItemsLocked(uint32_t id);
  // True when an item can be appended, evicting the oldest scaled copy when
  // the table is full.
  bool MakeRoomLocked();
  void RemoveAtLocked(int i);
  // Appends (true) or, with no room, releases the item (false).
  bool AppendLocked(CDIBDC32* item);
  static void Discard(CDIBDC32* item);
  void RemovePrimitives(uint32_t id);

  CDIBDC32* m_items[kMaxItems] = {};
  CDIBPrimitive* m_primitives[kMaxPrimitives] = {};
  int m_itemCount = 0;
  int m_primitiveCount = 0;
  CDIBDC32* m_icons[kIcons] = {};
  CQVCritical m_ownLock;  // the table lock when no host is installed
};

// The process's store (created by the shell), or null.
CGraphicStore* GetGraphicStore();
void SetGraphicStore(CGraphicStore* store);
