#include "media/rtspprofile.h"

#include <string.h>

#include "comm/qvmsg.h"
#include "util/qvfile.h"

CRTSPProfile::CRTSPProfile()
    : m_payloadType(0), m_codec(CODEC_NONE), m_transport(TRANSPORT_TCP), m_params{0, 0, 0, 0, 0} {}

CRTSPProfile::~CRTSPProfile() {}

int CRTSPProfile::Read(CQVMSG* msg) {
  if (!msg) return 0;
  m_url = msg->GetString();
  m_setupUrl = msg->GetString();
  m_user = msg->GetString();
  m_password = msg->GetString();
  m_thirdUrl = msg->GetString();
  m_codec = msg->GetDWord();
  m_transport = msg->GetDWord();
  m_payloadType = msg->GetDWord();
  for (uint32_t& p : m_params) p = msg->GetDWord();
  int32_t length = msg->GetInt();
  m_extra.clear();
  if (length > 0 && !msg->HasError()) {
    uint32_t remaining = msg->GetLength() - msg->GetPosition();
    // A length beyond the bytes present reads nothing.
    if ((uint32_t)length > remaining || (uint32_t)length > kMaxExtraData) return 0;
    m_extra.resize((size_t)length);
    if (!msg->ReadData(m_extra.data(), (uint32_t)length)) {
      m_extra.clear();
      return 0;
    }
  }
  return !msg->HasError();
}

int CRTSPProfile::Write(CQVMSG* msg) const {
  if (!msg) return 0;
  int ok = msg->WriteString(m_url) && msg->WriteString(m_setupUrl) && msg->WriteString(m_user) &&
           msg->WriteString(m_password) && msg->WriteString(m_thirdUrl) && msg->WriteInt(m_codec) &&
           msg->WriteInt(m_transport) && msg->WriteInt(m_payloadType);
  for (uint32_t p : m_params) ok = ok && msg->WriteInt(p);
  ok = ok && msg->WriteInt((uint32_t)m_extra.size());
  if (ok && !m_extra.empty()) ok = msg->WriteData(m_extra.data(), (uint32_t)m_extra.size());
  return ok;
}

void CRTSPProfile::SetExtraData(const uint8_t* bytes, int length) {
  m_extra.clear();
  if (!bytes || length < 1) return;
  m_extra.assign(bytes, bytes + length);
}

CRTSPProfile* CRTSPProfile::Clone() const {
  CRTSPProfile* p = new CRTSPProfile();
  p->m_url = m_url;
  p->m_setupUrl = m_setupUrl;
  p->m_user = m_user;
  p->m_password = m_password;
  p->m_thirdUrl = m_thirdUrl;
  p->m_payloadType = m_payloadType;
  p->m_codec = m_codec;
  p->m_transport = m_transport;
  memcpy(p->m_params, m_params, sizeof(m_params));
  p->m_extra = m_extra;
  return p;
}

int CRTSPProfile::ReadFile(CQVFile* file) {
  uint32_t version = 0, length = 0;
  if (!file || !file->ReadDWord(version) || !file->ReadDWord(length)) return 0;
  // The stored length must hold a header and no more than a message may.
  if (length < CQVMSG::kHeaderSize || length - CQVMSG::kHeaderSize > CQVMSG::kMaxLength) return 0;
  std::vector<uint8_t> wire(length);
  if (!file->Read(wire.data(), length)) return 0;
  QVMSG_HEADER header;
  memcpy(&header, wire.data(), sizeof(header));
  if (header.length != length - CQVMSG::kHeaderSize) return 0;
  CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(wire.data()));
  return Read(&msg);
}

int CRTSPProfile::WriteFile(CQVFile* file) const {
  if (!file) return 0;
  CQVMSG msg(0, 0, 256, 1);
  if (!Write(&msg)) return 0;
  const uint8_t* wire = msg.GetWire();
  uint32_t size = msg.GetWireSize();
  return file->WriteDWord(kFileVersion) && file->WriteDWord(size) && file->WriteBytes(wire, size);
}

int CRTSPProfile::LoadFile(const CQVString& path) {
  CQVFile file(path);
  if (!file.Open(CQVFile::MODE_READ)) return 0;
  int ok = ReadFile(&file);
  file.Close();
  return ok;
}

int CRTSPProfile::SaveFile(const CQVString& path) const {
  CQVFile file(path);
  if (!file.Open(CQVFile::MODE_WRITE)) return 0;
  int ok = WriteFile(&file);
  return file.Close() && ok;
}
