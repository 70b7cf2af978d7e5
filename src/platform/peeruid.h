// Who is at the other end of a loopback TCP connection.
//
// A socket bound to 127.0.0.1 can be reached by every user of the machine.
// The kernel's table of TCP sockets (/proc/net/tcp) names the owner of each,
// so the owner of the connecting end of an accepted loopback connection can
// be looked up: its entry has the connection's addresses the other way round.
#pragma once

#include <sys/types.h>

#include <string>

// The uid owning the far end of `accepted` (an IPv4 TCP connection on this
// machine). 0 with *uid unset when the far end is not found (another
// machine, a connection already gone, no /proc).
int LoopbackPeerUid(int accepted, uid_t* uid);

// The lookup in a table of /proc/net/tcp's form: the uid of the socket whose
// local address is `local` and remote address is `remote`, both as the table
// writes them ("0100007F:0BB8").
int FindTcpSocketOwner(const std::string& table, const std::string& local,
                       const std::string& remote, uid_t* uid);
