#include "graphics/graphstore.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

#include "comm/qvmsg.h"
#include "comm/resourcemanager.h"
#include "graphics/alphadib.h"
#include "graphics/gifdecode.h"
#include "graphics/glservices.h"
#include "graphics/graphicshost.h"
#include "graphics/imagecap.h"
#include "graphics/jpegload.h"
#include "graphics/pngload.h"
#include "graphics/shadedib.h"
#include "graphics/tqf.h"
#include "util/qvdiag.h"

namespace {

std::atomic<CGraphicStore*> g_store{nullptr};

bool SideOk(int64_t side) {
  return side >= 1 && side <= CapImageSide(CGraphicStore::kMaxSide);
}

// The bytes of a "u32 length, bytes" field: null (and the error flag set)
// when the length promises more than the message holds.
const uint8_t* TakeBytes(CQVMSG* msg, int32_t length) {
  if (length <= 0 || msg->HasError() || (uint32_t)length > msg->GetLength() - msg->GetPosition())
    return nullptr;
  const uint8_t* p = msg->GetReadPtr();
  msg->Skip((uint32_t)length);
  return p;
}

const uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

CGraphicStore* GetGraphicStore() {
  return g_store.load(std::memory_order_acquire);
}

void SetGraphicStore(CGraphicStore* store) {
  g_store.store(store, std::memory_order_release);
}

// --- CDIBDC32 -----------------------------------------------------------------

CDIBDC32::CDIBDC32(CQVDibDC* bitmap) : m_pBitmap(bitmap) {
  if (bitmap) {
    m_width = (uint32_t)bitmap->GetWidth();
    m_height = (uint32_t)bitmap->GetHeight();
  }
  m_content = CQVRect(0, 0, (int)m_width, (int)m_height);
}

CDIBDC32::~CDIBDC32() {
  if (m_pTexture) {
    // Never a GL call here: the last release may come from any thread.
    if (CGLServices* gl = GetGLServices()) gl->ReleaseDIB(m_pTexture);
  }
  delete m_pBitmap;
  delete[] m_pSpans;
}

void CDIBDC32::AddRef() {
  m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CDIBDC32::Release() {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CGLDIB* CDIBDC32::GetRenderObject() {
  if (m_pTexture || !m_pBitmap) return m_pTexture;
  CGLServices* gl = GetGLServices();
  if (!gl) return nullptr;
  m_pTexture = gl->MakeTexture(m_pBitmap, 0);
  if (m_pTexture) {
    delete m_pBitmap;
    m_pBitmap = nullptr;
  }
  return m_pTexture;
}

void CDIBDC32::DropTexture() {
  if (!m_pTexture) return;
  if (CGLServices* gl = GetGLServices()) {
    gl->ForgetTexture(m_pTexture);
    gl->ReleaseDIB(m_pTexture);
  }
  m_pTexture = nullptr;
}

void CDIBDC32::SetFlags(uint32_t flags, uint32_t stretch1, uint32_t stretch2) {
  m_flags = flags;
  m_stretch1 = stretch1;
  m_stretch2 = stretch2;
}

void CDIBDC32::SetDigest(const uint8_t digest[16]) {
  memcpy(m_digest, digest, sizeof m_digest);
}

void CDIBDC32::BuildHitSpans() {
  if (!m_pBitmap || !m_pBitmap->GetBits()) return;
  const int w = m_pBitmap->GetWidth(), rows = m_pBitmap->GetRowCount();
  uint32_t* spans = new (std::nothrow) uint32_t[2 * (size_t)rows];
  if (!spans) return;
  for (int y = 0; y < rows; y++) {
    const uint8_t* row = (const uint8_t*)m_pBitmap->GetPixelAddress(0, y);
    uint32_t first = UINT32_MAX, last = 0;
    for (int x = 0; x < w; x++) {
      if (row[4 * x + 3] != 0) {
        if (first == UINT32_MAX) first = (uint32_t)x;
        last = (uint32_t)x;
      }
    }
    spans[2 * y] = first;
    spans[2 * y + 1] = last;
  }
  delete[] m_pSpans;
  m_pSpans = spans;
  m_spanRows = (uint32_t)rows;
}

bool CDIBDC32::GetHitSpan(uint32_t y, uint32_t* first, uint32_t* last) const {
  if (!m_pSpans || y >= m_spanRows) return false;
  *first = m_pSpans[2 * y];
  *last = m_pSpans[2 * y + 1];
  return true;
}

bool CDIBDC32::HitTest(int x, int y) const {
  if (!m_pSpans) return true;
  if (y < 0 || (uint32_t)y >= m_spanRows || x < 0) return false;
  return m_pSpans[2 * y] <= (uint32_t)x && (uint32_t)x <= m_pSpans[2 * y + 1];
}

CDIBDC32* CDIBDC32::MakeSized(uint32_t size) {
  if (!m_pBitmap || size == 0 || (m_width <= size && m_height <= size)) return nullptr;
  const int64_t w = m_width, h = m_height, s = size;
  const int64_t rowLength = (w + 3) & ~int64_t(3);
  int64_t nw, nh;
  if (rowLength <= h) {
    nw = w * s / (h ? h : 1);
    nh = s;
  } else {
    nw = s;
    nh = h * s / (w ? w : 1);
  }
  // A side that rounds to 0 becomes 1; neither side can exceed the original.
  nw = nw < 1 ? 1 : (nw > w ? w : nw);
  nh = nh < 1 ? 1 : (nh > h ? h : nh);
  CQVDibDC* copy = m_pBitmap->BoxFilterResize((int)nw, (int)nh, 0);
  if (!copy) return nullptr;
  if (!copy->GetBits()) {
    delete copy;
    return nullptr;
  }
  CDIBDC32* item = new CDIBDC32(copy);
  item->m_id = m_id;
  item->m_sizeKey = size;
  return item;
}

void CDIBDC32::ComputeContentRect() {
  if (!m_pBitmap || !m_pBitmap->GetBits()) return;
  const int w = m_pBitmap->GetWidth(), h = m_pBitmap->GetRowCount();
  auto visible = [&](int x, int y) {
    return ((const uint8_t*)m_pBitmap->GetPixelAddress(x, y))[3] >= 16;
  };
  int left = -1, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      if (!visible(x, y)) continue;
      if (left < 0 || x < left) left = x;
      if (x > right) right = x;
      if (top < 0 && y <= h - 2) top = y;
      bottom = y;
    }
  }
  // No visible pixel: the whole bitmap, never a rectangle past its edge.
  if (right < 0) {
    m_content = CQVRect(0, 0, w, h);
    return;
  }
  if (top < 0) top = 0;  // only the last row is visible: the scan of the top stops above it
  m_content = CQVRect(left, top, right - left + 1, bottom - top + 1);
}

// --- CDIBPrimitive -------------------------------------------------------------

CDIBPrimitive::~CDIBPrimitive() {
  delete m_pLayerA;
  delete m_pLayerB;
}

CShadeDIB* CDIBPrimitive::LoadLayer(const uint8_t* data, uint32_t length) {
  int w = 0, h = 0;
  if (!TQFGetSize(data, length, &w, &h) || !SideOk(w) || !SideOk(h)) return nullptr;
  CShadeDIB* layer = new CShadeDIB(w, h, 0);
  if (!layer->GetBits() || !TQFDecode(layer->GetBits(), layer->GetRowLength(), data, length)) {
    delete layer;
    return nullptr;
  }
  return layer;
}

int CDIBPrimitive::Load(const uint8_t* data, uint32_t length) {
  if (!data || length < 16) return 0;
  int32_t lengthA, lengthB;
  memcpy(&lengthA, data, 4);
  memcpy(&lengthB, data + 4, 4);
  memcpy(&m_width, data + 8, 4);
  memcpy(&m_height, data + 12, 4);
  if (!SideOk(m_width) || !SideOk(m_height)) return 0;
  // Both layers must lie inside the bytes; summed in 64 bits so that no
  // pair of lengths can wrap.
  const int64_t a = lengthA > 0 ? lengthA : 0, b = lengthB > 0 ? lengthB : 0;
  if (16 + a + b > (int64_t)length) return 0;
  if (a > 0 && !(m_pLayerA = LoadLayer(data + 16, (uint32_t)a))) return 0;
  if (b > 0 && !(m_pLayerB = LoadLayer(data + 16 + a, (uint32_t)b))) return 0;
  return 1;
}

CAlphaDIB* CDIBPrimitive::Render(uint32_t colourTop, uint32_t colourBottom, int opacity,
                                 int height) {
  const int h = height <= 0 ? (int)m_height : height;
  if (!SideOk(h) || !SideOk(m_width)) return nullptr;
  const int virtualHeight = height <= 0 ? 0 : height;
  if (m_pLayerA) m_pLayerA->SetVirtualHeight(virtualHeight);
  if (m_pLayerB) m_pLayerB->SetVirtualHeight(virtualHeight);
  CAlphaDIB* out = new CAlphaDIB((int)m_width, h);
  if (!out->GetBits()) {
    delete out;
    return nullptr;
  }
  out->FillAllPixels(0);
  if (m_pLayerB) {
    // Layer B is copied over layer A's area; alone, over its own.
    const CShadeDIB* size = m_pLayerA ? m_pLayerA : m_pLayerB;
    m_pLayerB->CopyLayer(out, m_offsetX, m_offsetY, 0, 0, size->GetWidth(), size->GetRowCount());
  }
  if (m_pLayerA) {
    if (m_style & 0x10)
      m_pLayerA->ColorizeSolid(out, m_offsetX, m_offsetY, m_reserved, 0, m_style, opacity);
    else
      m_pLayerA->Colorize(out, m_offsetX, m_offsetY, m_reserved, colourTop, colourBottom, m_style,
                          opacity);
    m_pLayerA->AddGloss(out, m_offsetX, m_offsetY, m_glossStart, m_glossEnd, m_glossBottom,
                        m_glossEdgeRows);
  }
  return out;
}

// --- CGraphicStore -------------------------------------------------------------

// The main window's resource cache, or null without a host.
static CResourceManager* HostCache() {
  CGraphicsHost* host = GetGraphicsHost();
  return host ? host->GetResourceManager() : nullptr;
}

CGraphicStore::CTableLock::CTableLock(CGraphicStore* store) {
  CGraphicsHost* host = GetGraphicsHost();
  m_lock = host ? host->GetRenderLock() : nullptr;
  if (!m_lock) m_lock = &store->m_ownLock;
  m_lock->Lock();
}

CGraphicStore::CTableLock::~CTableLock() {
  m_lock->Unlock();
}

CGraphicStore::CGraphicStore() {}

CGraphicStore::~CGraphicStore() {
  for (int i = 0; i < m_itemCount; i++) m_items[i]->Release();
  m_itemCount = 0;
  for (int i = 0; i < m_primitiveCount; i++) delete m_primitives[i];
  m_primitiveCount = 0;
  for (CDIBDC32*& icon : m_icons) {
    if (icon) icon->Release();
    icon = nullptr;
  }
}

void CGraphicStore::OnMessage(CQVMSG* msg) {
  if (!msg) return;
  msg->Rewind();
  switch (msg->GetMsgId()) {
    case MSG_ADD:
      AddGraphicStore(msg, false);
      break;
    case MSG_ADD_DIGEST:
      AddGraphicStore(msg, true);
      break;
    case MSG_ADD_LOAD:
      AddGraphicStoreLoad(msg);
      break;
    case MSG_DELETE:
      DeleteGraphicStore(msg);
      break;
    case MSG_CLEAR:
      ClearGraphicStore();
      break;
    case MSG_ADD_PRIMITIVE:
      AddPrimitiveStore(msg);
      break;
    case MSG_DELETE_PRIMITIVE:
      DeletePrimitiveStore(msg);
      break;
    case MSG_CLEAR_PRIMITIVES:
      ClearPrimitiveStore();
      break;
    case MSG_SAVE_RESOURCE:
      SaveGraphicResource(msg);
      break;
    default:
      break;
  }
}

void CGraphicStore::Discard(CDIBDC32* item) {
  CGraphicsHost* host = GetGraphicsHost();
  if (host)
    host->AddDIBToGarbage(item);
  else
    item->Release();
}

void CGraphicStore::RemoveAtLocked(int i) {
  Discard(m_items[i]);
  memmove(&m_items[i], &m_items[i + 1], sizeof(m_items[0]) * (size_t)(m_itemCount - i - 1));
  m_items[--m_itemCount] = nullptr;
}

void CGraphicStore::RemoveItemsLocked(uint32_t id) {
  for (int i = 0; i < m_itemCount;) {
    if (m_items[i]->GetId() == id)
      RemoveAtLocked(i);
    else
      i++;
  }
}

bool CGraphicStore::MakeRoomLocked() {
  if (m_itemCount < kMaxItems) return true;
  // Scaled copies are a cache: the oldest gives way to a controller image.
  for (int i = 0; i < m_itemCount; i++) {
    if (m_items[i]->GetSizeKey() != 0) {
      RemoveAtLocked(i);
      return true;
    }
  }
  return false;
}

bool CGraphicStore::AppendLocked(CDIBDC32* item) {
  if (!MakeRoomLocked()) {
    Trace("*********************");
    Trace("GraphicStore is FULL!");
    item->Release();
    return false;
  }
  m_items[m_itemCount++] = item;
  return true;
}

CDIBDC32* CGraphicStore::LoadTQF1(const uint8_t* data, uint32_t length) {
  int w = 0, h = 0;
  CAlphaDIB* dib = nullptr;
  if (TQFGetSize(data, length, &w, &h) && SideOk(w) && SideOk(h)) {
    dib = new CAlphaDIB(w, h);
    if (dib->GetBits() && TQFDecode(dib->GetBits(), dib->GetRowLength(), data, length)) {
      dib->Premultiply();
      return new CDIBDC32(dib);
    }
  }
  delete dib;
  Trace("Error in LoadTQF1");
  return nullptr;
}

CDIBDC32* CGraphicStore::LoadTQF2(const uint8_t* data, uint32_t length) {
  if (length < 20) return nullptr;
  uint32_t v[5];
  memcpy(v, data, sizeof v);
  CDIBPrimitive* primitive = FindPrimitive(v[0]);
  if (!primitive) {
    Trace("Error in LoadTQF2:1");
    return nullptr;
  }
  CAlphaDIB* dib = primitive->Render(v[1], v[2], (int)v[3], (int)v[4]);
  if (!dib) {
    Trace("Error in LoadTQF2:2");
    return nullptr;
  }
  // The colouring already scales by the opacity below 255; the second
  // scaling here is what controllers' images are made for.
  dib->Premultiply();
  return new CDIBDC32(dib);
}

CDIBDC32* CGraphicStore::LoadCachedImage(const uint8_t* data, uint32_t length) {
  if (length >= 8 && memcmp(data, kPNGSignature, 8) == 0) return LoadPNGItem(data, length);
  int w = 0, h = 0;
  if (TQFGetSize(data, length, &w, &h) && SideOk(w) && SideOk(h) && length >= 8 && data[4] == 1 &&
      data[5] == 0)
    return LoadTQF1(data, length);
  return LoadPNGItem(data, length);
}

// The id, flags and stretch values that open both add messages; the id's
// old items leave the table before the new one is decoded.
CGraphicStore::CItemHeader CGraphicStore::ReadItemHeader(CQVMSG* msg) {
  CItemHeader head;
  head.id = (uint32_t)msg->GetInt();
  head.flags = (uint32_t)msg->GetInt();
  {
    CTableLock hold(this);
    RemoveItemsLocked(head.id);
  }
  if (head.flags & CDIBDC32::FLAG_STRETCH) {
    head.stretch1 = (uint32_t)msg->GetInt();
    head.stretch2 = (uint32_t)msg->GetInt();
  }
  return head;
}

void CGraphicStore::AddGraphicStore(CQVMSG* msg, bool withDigest) {
  const CItemHeader head = ReadItemHeader(msg);
  const uint32_t format = (uint32_t)msg->GetInt();
  uint8_t digest[16] = {};
  if (withDigest) msg->ReadData(digest, sizeof digest);
  const int32_t length = msg->GetInt();
  if (length <= 0) return;
  const uint8_t* bytes = TakeBytes(msg, length);
  CDIBDC32* item = nullptr;
  if (bytes) {
    switch (format) {
      case FORMAT_PRIMITIVE:
        item = LoadTQF2(bytes, (uint32_t)length);
        break;
      case FORMAT_TQF:
        item = LoadTQF1(bytes, (uint32_t)length);
        break;
      case FORMAT_GIF:
        item = LoadGIFItem(bytes, (uint32_t)length);
        break;
      default:
        item = LoadPNGItem(bytes, (uint32_t)length);
        break;
    }
  }
  if (!item) {
    Trace("Load PNG failed: AddGraphcStore\n");
    return;
  }
  if (format != FORMAT_PRIMITIVE && format != FORMAT_TQF) item->ComputeContentRect();
  // A format-11 payload names a primitive of this session, not an image:
  // cached, it would come back as undecodable bytes.
  if (withDigest && format != FORMAT_PRIMITIVE) {
    if (CResourceManager* cache = HostCache())
      cache->SaveResource(digest, format == FORMAT_GIF ? RESOURCE_GIF : RESOURCE_PNG, bytes,
                          (uint32_t)length);
  }
  item->SetId(head.id);
  item->SetFlags(head.flags, head.stretch1, head.stretch2);
  if (head.flags & CDIBDC32::FLAG_HIT_SPANS) item->BuildHitSpans();
  CTableLock hold(this);
  AppendLocked(item);
}

void CGraphicStore::AddGraphicStoreLoad(CQVMSG* msg) {
  const CItemHeader head = ReadItemHeader(msg);
  msg->GetInt();  // format: the cached type says what the bytes are
  uint8_t digest[16];
  if (!msg->ReadData(digest, sizeof digest)) return;
  CResourceManager* cache = HostCache();
  CResourceData data;
  if (!cache || !cache->LoadResource(digest, &data)) return;
  CDIBDC32* item = data.GetType() == RESOURCE_GIF ? LoadGIFItem(data.GetData(), data.GetSize())
                                                  : LoadCachedImage(data.GetData(), data.GetSize());
  if (!item) {
    Trace("Load PNG failed: AddGraphicStoreLoad\n");
    return;
  }
  item->ComputeContentRect();
  item->SetId(head.id);
  item->SetFlags(head.flags, head.stretch1, head.stretch2);
  CTableLock hold(this);
  AppendLocked(item);
}

void CGraphicStore::DeleteGraphicStore(CQVMSG* msg) {
  const uint32_t id = (uint32_t)msg->GetInt();
  Trace("DeleteGraphicStore (0x%08X)", id);
  CTableLock hold(this);
  RemoveItemsLocked(id);
}

void CGraphicStore::ClearGraphicStore() {
  Trace("ClearGraphicStore");
  CTableLock hold(this);
  for (int i = 0; i < m_itemCount; i++) {
    Discard(m_items[i]);
    m_items[i] = nullptr;
  }
  m_itemCount = 0;
  if (CGraphicsHost* host = GetGraphicsHost()) host->ReleaseGraphics();
}

void CGraphicStore::ReleaseAll() {
  Trace("Release All");
  CTableLock hold(this);
  for (int i = 0; i < m_itemCount; i++) {
    Discard(m_items[i]);
    m_items[i] = nullptr;
  }
  m_itemCount = 0;
}

void CGraphicStore::RemovePrimitives(uint32_t id) {
  for (int i = 0; i < m_primitiveCount;) {
    if (m_primitives[i]->m_id != id) {
      i++;
      continue;
    }
    delete m_primitives[i];
    memmove(&m_primitives[i], &m_primitives[i + 1],
            sizeof(m_primitives[0]) * (size_t)(m_primitiveCount - i - 1));
    m_primitives[--m_primitiveCount] = nullptr;
  }
}

CDIBPrimitive* CGraphicStore::LoadPrimitive(const uint8_t* data, uint32_t length) {
  CDIBPrimitive* primitive = new CDIBPrimitive;
  if (!primitive->Load(data, length)) {
    delete primitive;
    Trace("Error in LoadPrimitive");
    return nullptr;
  }
  return primitive;
}

void CGraphicStore::AddPrimitiveStore(CQVMSG* msg) {
  const uint32_t id = (uint32_t)msg->GetInt();
  const uint32_t flags = (uint32_t)msg->GetInt();
  // Replacing first means a full table still takes a new version of an id.
  RemovePrimitives(id);
  if (m_primitiveCount >= kMaxPrimitives) return;
  Trace("AddPrimitiveStore(0x%08X)", id);
  uint32_t word1 = 0, word2 = 0;
  if (flags & 1) {
    word1 = (uint32_t)msg->GetInt();
    word2 = (uint32_t)msg->GetInt();
  }
  const uint32_t format = (uint32_t)msg->GetInt();
  QV_ASSERT(format == FORMAT_TQF);
  const int32_t length = msg->GetInt();
  const uint8_t* bytes = TakeBytes(msg, length);
  CDIBPrimitive* primitive = bytes ? LoadPrimitive(bytes, (uint32_t)length) : nullptr;
  if (!primitive) {
    printf("Load TQF1 failed\n");
    return;
  }
  primitive->m_id = id;
  primitive->m_flags = flags;
  primitive->m_word1 = word1;
  primitive->m_word2 = word2;
  msg->Skip(((uint32_t)length + 3) / 4 * 4 - (uint32_t)length);
  primitive->m_offsetX = msg->GetShort();
  primitive->m_offsetY = msg->GetShort();
  primitive->m_reserved = msg->GetWord();
  primitive->m_style = (uint32_t)msg->GetInt();
  primitive->m_glossStart = msg->GetWord();
  primitive->m_glossEnd = msg->GetWord();
  primitive->m_glossBottom = msg->GetWord();
  primitive->m_glossEdgeRows = msg->GetWord();
  msg->GetWord();
  m_primitives[m_primitiveCount++] = primitive;
}

void CGraphicStore::DeletePrimitiveStore(CQVMSG* msg) {
  RemovePrimitives((uint32_t)msg->GetInt());
}

void CGraphicStore::ClearPrimitiveStore() {
  for (int i = 0; i < m_primitiveCount; i++) {
    delete m_primitives[i];
    m_primitives[i] = nullptr;
  }
  m_primitiveCount = 0;
}

void CGraphicStore::SaveGraphicResource(CQVMSG* msg) {
  const uint32_t kind = (uint32_t)msg->GetInt();
  msg->GetInt();
  msg->GetInt();
  const int32_t length = msg->GetInt();
  uint8_t digest[16];
  if (!msg->ReadData(digest, sizeof digest)) return;
  const uint8_t* bytes = TakeBytes(msg, length);
  if (!bytes) return;
  const uint32_t type = kind == 5   ? (uint32_t)RESOURCE_PNG
                        : kind == 2 ? (uint32_t)RESOURCE_JPEG
                                    : 0;
  if (CResourceManager* cache = HostCache())
    cache->SaveResource(digest, type, bytes, (uint32_t)length);
}

CDIBDC32* CGraphicStore::FindItem(uint32_t id, uint32_t size) {
  if (id == 0) return nullptr;
  CTableLock hold(this);
  CDIBDC32* first = nullptr;
  for (int i = 0; i < m_itemCount; i++) {
    CDIBDC32* item = m_items[i];
    if (item->GetId() != id) continue;
    if (!first) first = item;
    if (size == 0) break;
    if (item->GetSizeKey() == size) return item;
  }
  if (!first) {
    Trace("Error no item ID (0x%08X)", id);
    return nullptr;
  }
  if (size == 0) return first;
  CDIBDC32* copy = first->MakeSized(size);
  if (!copy) return first;
  copy->ComputeContentRect();
  // Room is made only among other copies; the first item stays put.
  return AppendLocked(copy) ? copy : first;
}

CDIBDC32* CGraphicStore::FindResourceItem(const uint8_t digest[16]) {
  {
    CTableLock hold(this);
    for (int i = 0; i < m_itemCount; i++)
      if (memcmp(m_items[i]->GetDigest(), digest, 16) == 0) return m_items[i];
    if (m_itemCount >= kMaxItems) return nullptr;
  }
  CResourceManager* cache = HostCache();
  CResourceData data;
  if (!cache || !cache->LoadResource(digest, &data)) return nullptr;
  CDIBDC32* item = nullptr;
  if (data.GetType() == RESOURCE_PNG)
    item = LoadCachedImage(data.GetData(), data.GetSize());
  else if (data.GetType() == RESOURCE_JPEG)
    item = LoadJPEGImage(data.GetData(), data.GetSize());
  if (!item) return nullptr;
  item->SetId(CDIBDC32::kResourceId);
  item->SetDigest(digest);
  CTableLock hold(this);
  return AppendLocked(item) ? item : nullptr;
}

CDIBDC32* CGraphicStore::GetIcon(int n) {
  return n >= 0 && n < kIcons ? m_icons[n] : nullptr;
}

void CGraphicStore::SetIconPixels(const uint8_t* pixels, int stride, int width, int height, int n) {
  if (n < 0 || n >= kIcons || !pixels || width < 1 || height < 1 || width > (int)PNG_MAX_SIDE ||
      height > (int)PNG_MAX_SIDE || stride < 4 * width)
    return;
  CQVDibDC* dib = new CQVDibDC(width, height);
  if (!dib->GetBits()) {
    delete dib;
    return;
  }
  // The block's rows run bottom-up relative to the bitmap.
  for (int k = 0; k < height; k++)
    memcpy(dib->GetPixelAddress(0, height - 1 - k), pixels + (size_t)k * stride, 4 * (size_t)width);
  CDIBDC32* item = new CDIBDC32(dib);
  item->SetId((uint32_t)n);
  if (m_icons[n]) m_icons[n]->Release();
  m_icons[n] = item;
}

CDIBPrimitive* CGraphicStore::FindPrimitive(uint32_t id) {
  for (int i = 0; i < m_primitiveCount; i++)
    if (m_primitives[i]->m_id == id) return m_primitives[i];
  if (id != 0) Trace("Error can't find primitive (0x%08X)", id);
  return nullptr;
}

void CGraphicStore::OnGLContextLost() {
  Trace("OnGLContextLost()");
  {
    CTableLock hold(this);
    for (int i = 0; i < m_itemCount; i++) m_items[i]->DropTexture();
  }
  for (CDIBDC32* icon : m_icons)
    if (icon) icon->DropTexture();
  CGLDeleteQueues::Forget();
}

void CGraphicStore::OnGLContextRestore() {
  Trace("OnGLContextRestore()");
}

int CGraphicStore::GetItemCount() {
  CTableLock hold(this);
  return m_itemCount;
}

CDIBDC32* CGraphicStore::GetItem(int i) {
  CTableLock hold(this);
  return i >= 0 && i < m_itemCount ? m_items[i] : nullptr;
}

CDIBPrimitive* CGraphicStore::GetPrimitive(int i) const {
  return i >= 0 && i < m_primitiveCount ? m_primitives[i] : nullptr;
}
