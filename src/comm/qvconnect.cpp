// Connecting the link to a controller and logging in.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "comm/connlistener.h"
#include "comm/qvmsg.h"
#include "comm/qvquery.h"
#include "comm/qvserver.h"
#include "comm/recvbuffer.h"
#include "comm/syslocator.h"
#include "comm/zelconnection.h"
#include "platform/programkind.h"
#include "util/qvcode.h"
#include "util/qvsock.h"
#include "util/qvtime.h"

const char kClientName[] = "Mac Viewer";
const char kClientBuild[] = "8.8 Build 26.2 Rel";

namespace {

const uint16_t kMsgChallenge = 14;
const uint16_t kMsgLogin = 27;
const uint16_t kMsgSessionReady = 8120;
const uint16_t kMsgUser = 11;
const uint32_t kLoginMagic = 1596;
const uint32_t kChallengeTimeoutMs = 5000;
const uint32_t kLoginTimeoutMs = 10000;
const uint32_t kLocatorIntervalMs = 300;
const uint32_t kRaceGiveUpMs = 5000;
const uint32_t kMaxPasswordBytes = 32;
const char kNoRelay[] = "No relay service configured";
// A controller that does not answer: the login's unanswered challenge, or
// a connection it did not take.
const char kNoResponse[] = "No Response From Server";

// Client code sent at login, by login type 0..12.
const uint32_t kClientCodes[13] = {0, 3, 4, 9, 0, 0, 13, 5, 18, 19, 0, 20, 22};

void Status(CConnectionListener* listener, const char* text) {
  if (listener) listener->OnStatus(text, 0);
}

// A system name that is a plain dotted IPv4 address: digits and exactly three
// dots, nothing else.
int IsDottedAddress(const char* text) {
  int dots = 0;
  if (!*text) return 0;
  for (const char* p = text; *p; p++) {
    if (*p == '.') {
      dots++;
    } else if (*p < '0' || *p > '9') {
      return 0;
    }
  }
  return dots == 3;
}

void MakeAddress(sockaddr_in* sa, uint32_t address, uint16_t port) {
  memset(sa, 0, sizeof *sa);
  sa->sin_family = AF_INET;
  sa->sin_addr.s_addr = address;
  sa->sin_port = htons(port);
}

CQVString As8Bit(const CQVString& text) {
  CQVString copy(text);
  copy.ConvertTo8Bit();
  return copy;
}

// "a.b.c.d:port".
std::string AddressText(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

// A system name as the user gave it (its bytes), in quotes.
std::string QuotedName(const CQVString& name) {
  CQVString bytes = As8Bit(name);
  const char* text = bytes.Type() == CQVString::TYPE_CHAR ? static_cast<char*>(bytes) : "?";
  return '"' + std::string(text) + '"';
}

}  // namespace

void CQVServer::SetLoginContext(int type, const CQVString& text, uint32_t localReconnect) {
  m_loginType = type;
  m_localReconnect = localReconnect;
  m_commandLine = 0;
  if (type >= 5 && type <= 7) {
    m_systemName = text;
  } else {
    m_password = text;
  }
}

void CQVServer::SetCommandLineLoginContext(int type, const CQVString& systemName,
                                           const CQVString& password, const CQVString& userId,
                                           const CQVString& access, uint32_t commandLine) {
  m_loginType = type;
  m_systemName = systemName;
  m_password = password;
  m_userId = userId;
  m_access = access;
  m_commandLine = commandLine;
  m_localReconnect = 0;
}

void CQVServer::SetClientIdentity(const CQVString& uuid, const CQVString& machineName,
                                  const CQVString& uuid2, const CQVString& osVersion) {
  m_identity[0] = uuid;
  m_identity[1] = machineName;
  m_identity[2] = uuid2;
  m_identity[3] = osVersion;
}

int CQVServer::GetRememberedAddress(sockaddr_in* out) const {
  if (m_remembered.sin_family != AF_INET) return 0;
  if (out) *out = m_remembered;
  return 1;
}

// --- End reasons -------------------------------------------------------------------

void CQVServer::ForgetEnd() {
  m_loginRefused = 0;
  std::lock_guard<std::mutex> hold(m_endLock);
  m_endTold = false;
  m_linkUp = false;
  m_endReason.clear();
}

void CQVServer::SetPeer(const std::string& peer) {
  std::lock_guard<std::mutex> hold(m_endLock);
  m_peer = peer;
}

std::string CQVServer::Peer() {
  std::lock_guard<std::mutex> hold(m_endLock);
  return m_peer;
}

void CQVServer::NoteFailure(const std::string& why) {
  std::lock_guard<std::mutex> hold(m_endLock);
  m_endTold = true;
  m_linkUp = false;
  m_endReason = why;
}

void CQVServer::NoteEnd(const std::string& why) {
  std::lock_guard<std::mutex> hold(m_endLock);
  if (m_endTold) return;
  m_endTold = true;
  m_endReason = why;
}

void CQVServer::NoteLinkUp() {
  std::lock_guard<std::mutex> hold(m_endLock);
  m_endTold = false;
  m_linkUp = true;
  m_endReason.clear();
}

void CQVServer::NoteConnectFailure(const sockaddr_in& address, CConnectionListener* listener) {
  const int error = m_conn->GetConnectError();
  const std::string to = "connection to " + AddressText(address);
  if (error == ECANCELED || IsConnectAborted()) {
    NoteFailure("");
    return;
  }
  Status(listener, kNoResponse);
  if (error == ECONNREFUSED) {
    NoteFailure(to + " refused");
  } else if (error == ETIMEDOUT) {
    NoteFailure(to + " timed out");
  } else {
    NoteFailure(to + " failed: " + strerror(error));
  }
}

std::string CQVServer::TransportEndReason(const std::string& peer) {
  switch (m_conn->GetEndCause()) {
    case CZelConnection::END_LOCAL:
      return "";
    case CZelConnection::END_PEER_CLOSED:
      return "link to " + peer + " closed by the controller";
    case CZelConnection::END_PEER_RESET:
      return "link to " + peer + " reset by the controller";
    case CZelConnection::END_SEND_FAILED:
      return "link to " + peer + " lost: a send failed";
    default:
      return "link to " + peer + " lost";
  }
}

std::string CQVServer::GetEndReason() {
  std::string peer;
  {
    std::lock_guard<std::mutex> hold(m_endLock);
    if (m_endTold) return m_endReason;
    if (!m_linkUp) return "";
    peer = m_peer;
  }
  // The reading thread may not have met the end yet: the transport knows.
  if (!m_conn || m_conn->IsConnected()) return "";
  return TransportEndReason(peer);
}

std::string CQVServer::LoginUnanswered(const CQVQuery& query) {
  if (IsConnectAborted()) return "";
  const std::string peer = Peer();
  if (query.GetAnswerId()) return "login to " + peer + " refused";
  if (!IsConnected()) return "link to " + peer + " closed by the controller during the login";
  return "no answer to the login from " + peer;
}

// --- Login ----------------------------------------------------------------------------

int CQVServer::LoginFailed(CConnectionListener* listener, const char* text,
                           const std::string& why) {
  Status(listener, text);
  NoteFailure(why);
  return 0;
}

int CQVServer::Login(CConnectionListener* listener) {
  m_loginRefused = 0;
  if (IsConnectAborted()) {
    NoteFailure("");
    return 0;
  }
  Status(listener, "Get Challenge");
  CQVQuery challengeQuery;
  challengeQuery.SetTimeout(kChallengeTimeoutMs);
  challengeQuery.SetCancel(&m_connectAbort);
  CQVMSG challengeRequest(0, kMsgChallenge, 0, 1);
  CQVMSG* answer = nullptr;
  if (!challengeQuery.SendAndWait(&answer, &challengeRequest)) {
    return LoginFailed(listener, kNoResponse, LoginUnanswered(challengeQuery));
  }
  CQVString challenge = answer->GetString();
  Status(listener, "Challenge OK");

  // Only ISO-8859-1 text can form the key and the block; anything else (or a
  // password that no key length fits) fails here, before any key exists.
  const std::string failed = "login to " + Peer() + " failed: ";
  if (!challenge.ConvertTo8Bit()) {
    return LoginFailed(listener, "Challenge Not Readable", failed + "unreadable challenge");
  }
  if (!m_password.ConvertTo8Bit()) {
    return LoginFailed(listener, "Password Has Unsupported Characters",
                       failed + "the password has characters outside Latin-1");
  }
  if (static_cast<uint32_t>(m_password.GetLength()) > kMaxPasswordBytes) {
    return LoginFailed(
        listener, "Password Too Long",
        failed + "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes");
  }
  uint32_t keySize = 0, blockSize = 0;
  uint8_t* key = PadToBlock(m_password, &keySize, 0);
  uint8_t* block = PadToBlock(challenge, &blockSize, 0);
  uint8_t response[16];
  CQVCode code;
  // The chain block (zeros) plays no part in a single-block encryption.
  int ok =
      key && block && code.MakeKey(key, nullptr, keySize, 16) && code.EncryptBlock(block, response);
  if (key) memset(key, 0, keySize);
  delete[] key;
  delete[] block;
  if (!ok) return LoginFailed(listener, "Password Rejected", failed + "no login key");

  if (m_loginType < 0 || m_loginType > 12) {
    NoteFailure(failed + "unknown login type");
    return 0;
  }

  CQVMSG login(0, kMsgLogin, 0, 1);
  CQVString clientName(CQVString::TYPE_CHAR);
  clientName.Format("%s %s", kClientName, kClientBuild);
  CQVString machine(m_identity[1]);
  machine.ConvertTowchar_t();
  login.WriteInt(kLoginMagic);
  login.WriteInt(kClientCodes[m_loginType]);
  login.WriteString(clientName);
  login.WriteInt(sizeof response);
  login.WriteData(response, sizeof response);
  login.WriteInt(m_platformCode);
  login.WriteString(As8Bit(m_identity[0]));
  login.WriteString(As8Bit(m_identity[2]));
  login.WriteString(As8Bit(m_identity[3]));
  login.WriteString(machine);
  memset(response, 0, sizeof response);

  CQVQuery loginQuery;
  loginQuery.SetTimeout(kLoginTimeoutMs);
  loginQuery.SetCancel(&m_connectAbort);
  if (!loginQuery.SendAndWait(&answer, &login)) {
    if (loginQuery.GetAnswerId() && !IsConnectAborted()) m_loginRefused = 1;
    return LoginFailed(listener, "Password Rejected", LoginUnanswered(loginQuery));
  }
  Status(listener, "Login OK");
  NoteLinkUp();

  CQVMSG ready(0, kMsgSessionReady, 0, 1);
  SendMsg(&ready);
  // The viewer's controller takes the user from the login itself.
  if (IsViewerProgram()) return 1;
  CQVMSG user(0, kMsgUser, 0, 1);
  user.WriteString(m_userId);
  user.WriteString(m_access);
  SendMsg(&user);
  return 1;
}

int CQVServer::ConnectAddress(const sockaddr_in* address, CConnectionListener* listener,
                              uint32_t timeoutMs) {
  if (!address) return 0;
  sockaddr_in target = *address;  // the caller's record may be ours
  m_loginRefused = 0;
  SetPeer(AddressText(target));
  if (IsConnectAborted()) {
    NoteFailure("");
    return 0;
  }
  ResetReceive();
  if (m_conn->ConnectDirect(&target, timeoutMs, &m_connectAbort) != CZelConnection::CONNECT_OK) {
    NoteConnectFailure(target, listener);
    return 0;
  }
  if (!Login(listener)) {
    CloseConnection();
    DiscardIfClosed();
    return 0;
  }
  m_remembered = target;
  return 1;
}

int CQVServer::ConnectDiscovered(const sockaddr_in* address, CConnectionListener* listener,
                                 uint32_t timeoutMs) {
  return ConnectAddress(address, listener, timeoutMs);
}

int CQVServer::Connect(CConnectionListener* listener) {
  ForgetEnd();
  CQVString name = As8Bit(m_systemName);
  const char* text = name.Type() == CQVString::TYPE_CHAR ? static_cast<char*>(name) : "";
  if (IsDottedAddress(text)) {
    unsigned int address = 0;
    unsigned short port = 0;
    if (ParseIP(text, &address, &port) && address) {
      sockaddr_in sa;
      MakeAddress(&sa, address, m_controllerPort);
      // The listener sees the login's steps as for a name.
      return ConnectAddress(&sa, listener, kAddressTimeoutMs);
    }
  }

  // Race the relay service against local discovery.
  if (IsConnectAborted()) return 0;
  CRelayAttempt* relay = StartRelayAttempt(m_systemName, listener);
  const bool noRelay = relay == nullptr;
  if (noRelay) Status(listener, kNoRelay);
  CSysLocator locator(kLocatorIntervalMs, m_discoveryAddress, m_discoveryPort);
  locator.SetClock(m_clock.load());
  uint32_t start = Now();
  int result = 0;
  while (!IsConnectAborted()) {
    if (relay) {
      int state = relay->GetState();
      if (state == 1) {
        CZelConnection* conn = relay->TakeConnection();
        delete relay;
        relay = nullptr;
        if (conn) {
          AdoptConnection(conn);
          ResetReceive();
          SetPeer(QuotedName(m_systemName) + " through the relay service");
          result = Login(listener);
          if (!result) CloseConnection();
          break;
        }
      } else if (state == 2) {
        delete relay;
        relay = nullptr;
      }
    }
    if (!relay && Now() - start > kRaceGiveUpMs) break;
    QVT_PING51A reply;
    int found = 0;
    for (int i = 0; i < 100 && !IsConnectAborted() && locator.CollectNextSystem(&reply, 100); i++) {
      if (!CSysLocator::GatewayNameEquals(reply.m_cGatewayName, m_systemName)) continue;
      if (relay) {
        relay->Abort();
        delete relay;
        relay = nullptr;
      }
      sockaddr_in sa;
      MakeAddress(&sa, reply.m_address, reply.m_port);
      if (ConnectDiscovered(&sa, listener, kAddressTimeoutMs)) {
        found = 1;
        break;
      }
    }
    if (found) {
      result = 1;
      break;
    }
  }
  if (relay) {
    relay->Abort();
    delete relay;
  }
  if (!result) {
    DiscardIfClosed();
    NoteNotFound(m_systemName, noRelay);
  }
  return result;
}

void CQVServer::NoteNotFound(const CQVString& name, bool noRelay) {
  // A controller that answered but could not be logged in to was told of.
  if (IsConnectAborted()) {
    NoteFailure("");
  } else {
    NoteEnd("no controller named " + QuotedName(name) + " answered" +
            (noRelay ? std::string(" (") + kNoRelay + ")" : std::string()));
  }
}

int CQVServer::ConnectByName(const CQVString& name, CConnectionListener* listener) {
  memset(&m_remembered, 0, sizeof m_remembered);
  ResetReceive();
  ForgetEnd();
  SetPeer(QuotedName(name) + " through the relay service");
  CRelayAttempt* relay = StartRelayAttempt(name, listener);
  if (!relay) {
    Status(listener, kNoRelay);
    NoteNotFound(name, true);
    return 0;
  }
  while (relay->GetState() == 0) {
    if (IsConnectAborted()) {
      relay->Abort();
      break;
    }
    Sleep(50);
  }
  CZelConnection* conn =
      relay->GetState() == 1 && !IsConnectAborted() ? relay->TakeConnection() : nullptr;
  delete relay;
  if (!conn) {
    NoteNotFound(name);
    return 0;
  }
  AdoptConnection(conn);
  if (Login(listener)) return 1;
  CloseConnection();
  DiscardIfClosed();
  return 0;
}

int CQVServer::Reconnect(uint32_t timeoutMs) {
  sockaddr_in address;
  if (!GetRememberedAddress(&address)) return 0;
  return ConnectAddress(&address, nullptr, timeoutMs);
}

int CQVServer::AutoReconnect() {
  if (m_loginType == 10 || m_localReconnect == 1) {
    sockaddr_in sa;
    MakeAddress(&sa, htonl(INADDR_LOOPBACK), m_controllerPort);
    if (!ConnectAddress(&sa, nullptr, kAddressTimeoutMs)) Sleep(250);
    return IsConnected();
  }
  if (!m_locator) {
    m_locator = new CSysLocator(kLocatorIntervalMs, m_discoveryAddress, m_discoveryPort);
    m_locator->SetClock(m_clock.load());
  }
  QVT_PINGA reply;
  int named = m_systemName.GetLength() > 0;
  for (int i = 0; i < 100 && m_locator->CollectNextSystem(&reply, 50); i++) {
    int match = named ? CSysLocator::GatewayNameEquals(reply.m_cGatewayName, m_systemName)
                      : IsReconnectCandidate(reply);
    if (!match) continue;
    sockaddr_in sa;
    MakeAddress(&sa, reply.m_address, reply.m_port);
    if (ConnectDiscovered(&sa, nullptr, kAddressTimeoutMs)) {
      delete m_locator;
      m_locator = nullptr;
      return 1;
    }
  }
  return 0;
}

int CQVServer::IsReconnectCandidate(const QVT_PINGA& reply) {
  return (reply.m_class < 2 || reply.m_class >= 6) && reply.m_model < 16;
}

int CQVServer::SetConnection(CZelConnection* conn, CConnectionListener* listener) {
  if (!conn) return 0;
  AdoptConnection(conn);
  ResetReceive();
  return Login(listener);
}

int CQVServer::AttachSocket(int fd) {
  memset(&m_remembered, 0, sizeof m_remembered);
  ResetReceive();
  return m_conn->AttachSocket(fd) == 0;
}

int CQVServer::ConnectLocalPort(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa;
  MakeAddress(&sa, htonl(INADDR_LOOPBACK), port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return 0;
  }
  ResetReceive();
  return m_conn->AttachSocket(fd) == 0;
}
