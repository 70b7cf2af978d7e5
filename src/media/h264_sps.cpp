#include "media/h264_sps.h"

#include <string.h>

#include <algorithm>

uint8_t CByteReader::ReadByte() {
  return m_position < m_length ? m_data[m_position++] : 0;
}

uint16_t CByteReader::ReadWord() {
  const uint16_t high = ReadByte();
  return (uint16_t)(high << 8 | ReadByte());
}

const uint8_t* CByteReader::Take(uint32_t n, uint32_t* taken) {
  *taken = std::min(n, Remaining());
  const uint8_t* at = m_data ? m_data + m_position : nullptr;
  m_position += *taken;
  return at;
}

namespace {

uint32_t StartCodeLength(const uint8_t* b, uint32_t n) {
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) return 4;
  if (n >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1) return 3;
  return 0;
}

}  // namespace

CH264Unit::CH264Unit(const uint8_t* bytes, uint32_t length, uint32_t prefixLength)
    : m_prefix(prefixLength == 3 ? 3 : 4) {
  if (!bytes) return;
  const uint32_t skip = StartCodeLength(bytes, length);
  if (length <= skip) return;
  static constexpr uint8_t kCode[4] = {0, 0, 0, 1};
  m_bytes.assign(kCode + 4 - m_prefix, kCode + 4);
  m_bytes.insert(m_bytes.end(), bytes + skip, bytes + length);
}

bool CH264Unit::Matches(const uint8_t* bytes, uint32_t length) const {
  if (!bytes || m_bytes.empty()) return false;
  const uint32_t skip = StartCodeLength(bytes, length);
  return length - skip == m_bytes.size() - m_prefix &&
         memcmp(bytes + skip, m_bytes.data() + m_prefix, length - skip) == 0;
}

std::vector<uint8_t> H264UnitToRBSP(const uint8_t* unit, uint32_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    out.push_back(unit[i]);
  }
  return out;
}

uint32_t CH264BitReader::Bit() {
  const uint64_t byte = m_bit >> 3;
  const uint32_t bit = byte < m_length ? (m_data[byte] >> (7 - (m_bit & 7))) & 1 : 0;
  ++m_bit;
  return bit;
}

uint32_t CH264BitReader::Bits(unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 1 | Bit();
  return v;
}

uint32_t CH264BitReader::UE() {
  unsigned zeros = 0;
  while (!Bit()) {
    if (++zeros > 31) return 0xFFFFFFFF;
  }
  return (uint32_t)(((uint64_t)1 << zeros) - 1 + Bits(zeros));
}

int32_t CH264BitReader::SE() {
  const uint64_t k = UE();
  return k & 1 ? (int32_t)((k + 1) / 2) : (int32_t)(-(int64_t)(k / 2));
}

CH264_SPS::CH264_SPS(const uint8_t* bytes, uint32_t length, uint32_t prefixLength)
    : CH264Unit(bytes, length, prefixLength) {
  Parse();
}

namespace {

bool HasChromaFields(uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

void SkipScalingList(CH264BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && next != 0; ++j) {
    next = (int)((((int64_t)last + r.SE()) % 256 + 256) % 256);
    if (next != 0) last = next;
  }
}

// Sizes in macroblocks beyond this are no picture any decoder takes.
constexpr uint32_t kMaxMacroblocks = 1024;

}  // namespace

void CH264_SPS::Parse() {
  if (m_bytes.size() <= m_prefix) return;
  const std::vector<uint8_t> rbsp =
      H264UnitToRBSP(m_bytes.data() + m_prefix, (uint32_t)(m_bytes.size() - m_prefix));
  CH264BitReader r(rbsp.data(), (uint32_t)rbsp.size());
  r.Bits(8);  // NAL header
  m_profile = r.Bits(8);
  r.Bits(16);  // constraint flags, reserved bits, level_idc
  r.UE();      // seq_parameter_set_id
  uint32_t chromaArrayType = 1;
  if (HasChromaFields(m_profile)) {
    m_chromaFormat = r.UE();
    chromaArrayType = m_chromaFormat;
    if (m_chromaFormat == 3 && r.Bit()) chromaArrayType = 0;  // separate colour planes
    r.UE();                                                   // bit_depth_luma_minus8
    r.UE();                                                   // bit_depth_chroma_minus8
    r.Bit();                                                  // transform bypass
    if (r.Bit()) {
      const int lists = m_chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i)
        if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
    }
  }
  r.UE();  // log2_max_frame_num_minus4
  const uint32_t pocType = r.UE();
  if (pocType == 0) {
    r.UE();
  } else if (pocType == 1) {
    r.Bit();
    r.SE();
    r.SE();
    // At most 255 in a valid stream; the bound keeps a hostile count short.
    const uint32_t cycle = std::min<uint32_t>(r.UE(), 255);
    for (uint32_t i = 0; i < cycle; ++i) r.SE();
  }
  r.UE();   // max_num_ref_frames
  r.Bit();  // gaps_in_frame_num_value_allowed_flag
  const uint32_t widthMbs = r.UE();
  const uint32_t heightMapUnits = r.UE();
  const uint32_t frameMbsOnly = r.Bit();
  if (!frameMbsOnly) r.Bit();  // mb_adaptive_frame_field_flag
  r.Bit();                     // direct_8x8_inference_flag
  if (widthMbs >= kMaxMacroblocks || heightMapUnits >= kMaxMacroblocks) return;
  m_width = (widthMbs + 1) * 16;
  m_height = (heightMapUnits + 1) * 16 * (2 - frameMbsOnly);
  if (r.Bit()) {
    // Crop offsets count in chroma samples (luma for monochrome and separate
    // planes), and in field lines for interlaced streams.
    const uint32_t unitX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const uint32_t unitY = (chromaArrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const uint64_t left = r.UE(), right = r.UE(), top = r.UE(), bottom = r.UE();
    auto bounded = [](uint64_t v, uint32_t unit, uint32_t side) {
      return (uint32_t)std::min<uint64_t>(v * unit, side);
    };
    m_cropLeft = bounded(left, unitX, m_width);
    m_cropRight = bounded(right, unitX, m_width);
    m_cropTop = bounded(top, unitY, m_height);
    m_cropBottom = bounded(bottom, unitY, m_height);
  }
}

std::unique_ptr<CH264_SPS> CH264_SPS::FromConfig(CByteReader& reader) {
  reader.ReadByte();  // configurationVersion
  reader.ReadByte();  // AVCProfileIndication
  reader.ReadByte();  // profile_compatibility
  reader.ReadByte();  // AVCLevelIndication
  reader.ReadByte();  // lengthSizeMinusOne
  reader.ReadByte();  // numOfSequenceParameterSets
  const uint32_t declared = reader.ReadWord();
  uint32_t taken = 0;
  const uint8_t* bytes = reader.Take(declared, &taken);
  if (!taken) return nullptr;
  return std::make_unique<CH264_SPS>(bytes, std::min(taken, kMaxConfigUnit), 3);
}

std::unique_ptr<CH264_PPS> CH264_PPS::FromConfig(CByteReader& reader) {
  reader.ReadByte();  // numOfPictureParameterSets
  const uint32_t declared = reader.ReadWord();
  uint32_t taken = 0;
  const uint8_t* bytes = reader.Take(declared, &taken);
  if (!taken) return nullptr;
  return std::make_unique<CH264_PPS>(bytes, std::min(taken, CH264_SPS::kMaxConfigUnit), 3);
}
