// The image source of a running client: shared items of the graphic store,
// and private items decoded from the resource cache.
#include <atomic>

#include "comm/resourcemanager.h"
#include "graphics/graphicshost.h"
#include "graphics/graphstore.h"
#include "graphics/jpegload.h"
#include "graphics/pngload.h"
#include "plan/planimages.h"

namespace {

std::atomic<PlanTextureDescriber> s_describe{nullptr};

// One reference of a store item, counted on its own so that the plan model
// never sees the item type.
class CPlanStoreImage : public CPlanImage {
 public:
  explicit CPlanStoreImage(CDIBDC32* item) : m_item(item) {}
  void AddRef() override { m_refs++; }
  void Release() override {
    if (--m_refs > 0) return;
    m_item->Release();
    delete this;
  }
  bool GetTexture(PlanTexture* out) override {
    const PlanTextureDescriber describe = s_describe.load();
    CGLDIB* texture = describe ? m_item->GetRenderObject() : nullptr;
    return texture && describe(texture, out);
  }

 private:
  CDIBDC32* m_item;
  std::atomic<int> m_refs{1};
};

class CPlanStoreImageSource : public CPlanImageSource {
 public:
  CPlanImage* FindResourceItem(const uint8_t digest[16]) override {
    CGraphicStore* store = GetGraphicStore();
    CDIBDC32* item = store ? store->FindResourceItem(digest) : nullptr;
    if (!item) return nullptr;
    item->AddRef();
    return new CPlanStoreImage(item);
  }
  CPlanImage* LoadResourceImage(const uint8_t digest[16]) override {
    CGraphicsHost* host = GetGraphicsHost();
    CResourceManager* cache = host ? host->GetResourceManager() : nullptr;
    CResourceData data;
    if (!cache || !cache->LoadResource(digest, &data)) return nullptr;
    CDIBDC32* item = nullptr;
    if (data.GetType() == CGraphicStore::RESOURCE_PNG)
      item = LoadPNGItem(data.GetData(), data.GetSize());
    else if (data.GetType() == CGraphicStore::RESOURCE_JPEG)
      item = LoadJPEGImage(data.GetData(), data.GetSize());
    return item ? new CPlanStoreImage(item) : nullptr;
  }
};

}  // namespace

CPlanImageSource* GetPlanStoreImageSource() {
  static CPlanStoreImageSource source;
  return &source;
}

void SetPlanTextureDescriber(PlanTextureDescriber describe) {
  s_describe.store(describe);
}
