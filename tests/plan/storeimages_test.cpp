// Image entities on the real graphic store and resource cache, with images
// made by Pillow.
#include <gtest/gtest.h>

#include "comm/resourcemanager.h"
#include "common/pyref.h"
#include "graphics/graphicshost.h"
#include "graphics/graphstore.h"
#include "plan/planimages.h"
#include "plan/planpolygon.h"
#include "plan/plantext.h"
#include "plantest.h"
#include "util/qvcritical.h"
#include "util/qvmemfile.h"

namespace {

class Host : public CGraphicsHost {
 public:
  CQVCritical* GetRenderLock() override { return &m_lock; }
  void AddDIBToGarbage(CDIBDC32* item) override { item->Release(); }
  void ReleaseGraphics() override {}
  CResourceManager* GetResourceManager() override { return m_cache; }
  CQVCritical m_lock;
  CResourceManager* m_cache = nullptr;
};

// Puts the process-wide store, host and image source back however the test
// ends.
struct Globals {
  ~Globals() {
    SetGraphicStore(nullptr);
    SetGraphicsHost(nullptr);
    SetPlanImageSource(nullptr);
  }
};

std::unique_ptr<CMemoryFile> Record(const plantest::Bytes& body) {
  plantest::Bytes b = plantest::Common();
  b.Raw(body);
  auto f = std::make_unique<CMemoryFile>(1024, 1024, 0);
  f->Write(b.data(), (uint32_t)b.size());
  f->Open(CQVFile::MODE_READ);
  return f;
}

std::string Hex(uint8_t first) {
  std::string s;
  for (int i = 0; i < 16; i++) s += testref::ToHex(&first, 1);
  return s;
}

TEST(PlanStoreImages, ImagesFromTheResourceCache) {
  Globals globals;
  testref::TempDir dir;
  CResourceManager cache(dir.Path().c_str());
  ASSERT_EQ(cache.Init(), 1);
  Host host;
  host.m_cache = &cache;
  SetGraphicsHost(&host);
  CGraphicStore store;
  SetGraphicStore(&store);
  SetPlanImageSource(nullptr);

  const auto png = testref::RunPythonHex(R"PY(
import io
from PIL import Image
im = Image.new("RGBA", (3, 2), (10, 20, 30, 128))
b = io.BytesIO(); im.save(b, "PNG"); print(b.getvalue().hex())
)PY");
  const auto jpeg = testref::RunPythonHex(R"PY(
import io
from PIL import Image
im = Image.new("RGB", (17, 9), (200, 100, 50))
b = io.BytesIO(); im.save(b, "JPEG", quality=90); print(b.getvalue().hex())
)PY");
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  // Resources are kept under their bytes' MD5 digest; the third is the PNG
  // with one more byte, under a type that is no image.
  std::vector<unsigned char> other(png);
  other.push_back(0);
  const std::string s1 = testref::MD5Digest(std::string(png.begin(), png.end()));
  const std::string s2 = testref::MD5Digest(std::string(jpeg.begin(), jpeg.end()));
  const std::string s3 = testref::MD5Digest(std::string(other.begin(), other.end()));
  const uint8_t* d1 = (const uint8_t*)s1.data();
  ASSERT_EQ(cache.SaveResource(d1, CGraphicStore::RESOURCE_PNG, png.data(), (uint32_t)png.size()),
            1);
  ASSERT_EQ(cache.SaveResource((const uint8_t*)s2.data(), CGraphicStore::RESOURCE_JPEG,
                               jpeg.data(), (uint32_t)jpeg.size()),
            1);
  ASSERT_EQ(cache.SaveResource((const uint8_t*)s3.data(), 9, other.data(), (uint32_t)other.size()),
            1);
  auto hex = [](const std::string& d) { return testref::ToHex(d.data(), d.size()); };

  // Image entities decode a private copy: PNG and JPEG resources only.
  const std::pair<std::string, bool> cases[] = {
      {hex(s1), true}, {hex(s2), true}, {hex(s3), false}, {Hex(0x44), false}};
  for (const auto& [d, found] : cases) {
    CPlanLayoutImage img;
    ASSERT_TRUE(
        img.Read(*Record(plantest::Bytes().I32(0).I32(0).I32(10).I32(10).Str(d)), 1596, 0));
    EXPECT_EQ(img.m_image != nullptr, found) << d;
    PlanTexture t;
    // No GL layer in this test: no texture, so nothing is drawn.
    if (img.m_image) EXPECT_FALSE(img.m_image->GetTexture(&t));
  }
  EXPECT_EQ(store.FindItem(CDIBDC32::kResourceId, 0), nullptr)
      << "private copies stay out of the store";

  // Polygon images share the store's item and hold one reference of it.
  {
    CPlanLayoutPolygonImage p;
    plantest::Bytes body;
    body.U32(3).I32(0).I32(0).I32(10).I32(0).I32(0).I32(10).Str(hex(s1));
    ASSERT_TRUE(p.Read(*Record(body), 1596, 0));
    ASSERT_NE(p.m_image, nullptr);
    CDIBDC32* item = store.FindResourceItem(d1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetWidth(), 3u);
    EXPECT_EQ(item->GetRefCount(), 2);
    // Read again: the old reference goes, a new one comes.
    ASSERT_TRUE(p.Read(*Record(body), 1596, 0));
    EXPECT_EQ(item->GetRefCount(), 2);
  }
  EXPECT_EQ(store.FindResourceItem(d1)->GetRefCount(), 1);
}

}  // namespace
