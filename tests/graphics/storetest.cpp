#include "storetest.h"

#include <sstream>

#include "comm/qvmsg.h"

void CStoreHook::OnMessage(CQVMSG* msg) {
  switch (msg->GetMsgId()) {
    case 20110:
    case 20111:
    case 20112:
    case 20166:
    case 20167:
    case 20173:
    case 20174:
    case 20175:
    case 20186:
      m_store->OnMessage(msg);
      break;
    default:
      break;
  }
  m_inner->OnMessage(msg);
}

void StoreLink::SetUp() {
  LinkTest::SetUp();
  CGLDeleteQueues::Forget();
  m_cache = new CResourceManager(m_dir.Path().c_str());
  ASSERT_EQ(m_cache->Init(), 1);
  m_host.m_cache = m_cache;
  SetGraphicsHost(&m_host);
  m_store = new CGraphicStore;
  m_hook = new CStoreHook(m_main, m_store);
  SetMainWndHook(m_hook);
  ASSERT_TRUE(LogIn());
}

void StoreLink::TearDown() {
  delete m_store;
  m_host.FreeGarbage();
  EXPECT_EQ(m_host.m_unlockedCalls, 0);
  SetGraphicsHost(nullptr);
  SetMainWndHook(m_main);
  delete m_hook;
  delete m_cache;
  CGLDeleteQueues::Forget();
  LinkTest::TearDown();
}

void StoreLink::Send(const std::string& command) {
  SendAll({command});
}

void StoreLink::SendAll(const std::vector<std::string>& commands) {
  size_t want = m_log.Size() + commands.size();
  for (const auto& c : commands) m_peer->Command(c);
  ASSERT_TRUE(PumpUntil(want, 400)) << "not delivered: " << commands.front();
}

std::vector<uint32_t> RowsOf(const uint32_t* pixels, int rowLength, int width, int rows) {
  std::vector<uint32_t> v;
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < width; x++) v.push_back(pixels[(size_t)y * rowLength + x]);
  return v;
}

std::vector<uint32_t> HexWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint32_t> v;
  uint32_t w;
  while (in >> std::hex >> w) v.push_back(w);
  return v;
}
