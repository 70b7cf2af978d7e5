// Feeds arbitrary live-background payloads to each model: the first byte
// picks the model, the rest is read as the parameter list (name and value
// strings) and the model data. Reading must end, stay inside the payload and
// keep the sizes the parameters control bounded; no GL is touched before
// set-up, so none is needed here.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/qvmsg.h"
#include "gl/livebg.h"
#include "gl/livebg_particles.h"
#include "gl/livebg_shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"Bubbles",      "MoveForward",         "LensFlare1", "GLSL",
                                       "GLSL-Overlay", "GLSL-Overlay-Filter", "GLSL2"};
  if (size < 1 || size > CQVMSG::kMaxLength) return 0;
  std::unique_ptr<CBackgroundModel> model(CreateBackgroundModel(kNames[data[0] % 7], data[0] >> 3));
  std::vector<uint8_t> frame(CQVMSG::kHeaderSize + size - 1, 0);
  const uint32_t length = (uint32_t)(size - 1);
  memcpy(frame.data() + 4, &length, 4);
  if (length) memcpy(frame.data() + CQVMSG::kHeaderSize, data + 1, length);
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(frame.data()));
  const int32_t n = msg.GetInt();
  for (int32_t i = 0; i < n && i < 64 && !msg.HasError(); i++) {
    CQVString name = msg.GetString();
    CQVString value = msg.GetString();
    model->SetParam((char*)name, (char*)value);
  }
  model->Init(&msg);
  if (msg.GetPosition() > msg.GetLength()) __builtin_trap();
  if (model->spriteCount < 0 || model->spriteCount > CBackgroundModel::kMaxSprites)
    __builtin_trap();
  if (auto* g = dynamic_cast<CGLSL2Model*>(model.get()))
    if (g->entityCount > CGLSL2Model::kMaxEntities) __builtin_trap();
  if (auto* e = dynamic_cast<CEffectModel*>(model.get()))
    if (e->shaderText && strlen(e->shaderText) > CEffectModel::kMaxText) __builtin_trap();
  return 0;
}
