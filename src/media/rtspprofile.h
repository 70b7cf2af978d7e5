// `CRTSPProfile`: one media stream as the controller, the camera surfaces,
// the intercom and the local media server describe it: where it is, how to
// log in, codec, transport and codec set-up data. One message form (inside
// controller messages) and one file form (a version word, a length and the
// wire image of a message holding the message form).
//
// Reading is bounded by the bytes present: a field past the end reads as
// empty or 0 (the message's error rules), and an extradata length larger
// than what remains gives no extradata.
#pragma once

#include <stdint.h>

#include <vector>

#include "util/qvstring.h"

class CQVMSG;
class CQVFile;

class CRTSPProfile {
 public:
  enum {
    CODEC_NONE = 0,
    CODEC_MJPEG = 1,
    CODEC_H264 = 2,
    CODEC_VP8 = 3,
    CODEC_OPUS = 4,
    CODEC_PCMU = 5,
    CODEC_L16 = 7,
    CODEC_PCMA = 8,
  };
  enum { TRANSPORT_UDP = 0, TRANSPORT_TCP = 1 };
  static constexpr uint32_t kFileVersion = 1;
  // Extradata is codec set-up (parameter sets): far below a message's size.
  static constexpr uint32_t kMaxExtraData = 1u << 20;

  CRTSPProfile();
  virtual ~CRTSPProfile();
  CRTSPProfile(const CRTSPProfile&) = delete;
  CRTSPProfile& operator=(const CRTSPProfile&) = delete;

  // 1 when every field was present.
  int Read(CQVMSG* msg);
  int Write(CQVMSG* msg) const;
  // A copy; a length below 1 (or a null pointer) leaves none.
  void SetExtraData(const uint8_t* bytes, int length);
  CRTSPProfile* Clone() const;

  int LoadFile(const CQVString& path);
  int SaveFile(const CQVString& path) const;
  int ReadFile(CQVFile* file);
  int WriteFile(CQVFile* file) const;

  const uint8_t* GetExtraData() const { return m_extra.empty() ? nullptr : m_extra.data(); }
  uint32_t GetExtraDataLength() const { return (uint32_t)m_extra.size(); }

  CQVString m_url;
  CQVString m_setupUrl;
  CQVString m_user;
  CQVString m_password;
  CQVString m_thirdUrl;
  uint32_t m_payloadType;
  uint32_t m_codec;
  uint32_t m_transport;
  uint32_t m_params[5];

 private:
  std::vector<uint8_t> m_extra;
};
