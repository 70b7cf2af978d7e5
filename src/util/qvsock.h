// Socket and IPv4 helpers shared by every network part of the client.
//
// A socket is a descriptor; -1 means none and every helper treats it so.
// An IPv4 address passes as a u32 exactly as it lies in a sockaddr_in: for
// a.b.c.d the byte a comes first in memory. Ports are in host order. Time-outs
// are milliseconds. The helpers hold no state and may run on any thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <wchar.h>

#include <atomic>

#include "util/qvstring.h"

struct hostent;

// --- Waiting -----------------------------------------------------------------
// Interrupted waits resume with the time left; none blocks beyond its time-out.
// A descriptor counts as readable also at end of stream or on an error, and as
// writable on an error, so the caller's next call reports it.

// Readable or writable right now; false for -1.
int ReadyToSend(int fd);
int ReadyToReceive(int fd);
// True when fd becomes readable (writable) within ms; false at once for -1.
int WaitSocketReadState(int fd, unsigned int ms);
int WaitSocketWriteState(int fd, unsigned int ms);
// The descriptor that became readable (fd1 when both did), or -1. A -1 among
// them is left out; -1 at once when both are.
int WaitSocketReadState(int fd1, int fd2, unsigned int ms);
// The first descriptor of the array, in array order, that became readable;
// entries of -1 are skipped; -1 on time-out or when no entry is usable.
int WaitSocketReadState(int* fds, unsigned int n, unsigned int ms);
// rfd when it became readable (preferred), else wfd when it became writable,
// else -1. Either may be -1.
int WaitSocketReadWriteState(int rfd, int wfd, unsigned int ms);

// --- Connecting and options --------------------------------------------------

// Every outgoing connect of the media and relay paths goes through the
// installed connector (null: connect(2)); fuzz targets install one that
// dials nothing, so no address taken from their input is ever reached. Same
// result and errno as connect(2). The connector is installed before any
// socket work starts.
typedef int (*SocketConnectFn)(int fd, const sockaddr* to, socklen_t length);
void SetSocketConnector(SocketConnectFn connector);
int ConnectSocket(int fd, const sockaddr* to, socklen_t length);

// Connects fd (left non-blocking) within ms, checking `cancel` (when given) at
// least every 50 ms. True only when the connection is established; a refused
// or failed connect, a time-out or a cancel give false (errno tells which
// error the connect met).
int AsyncConnect(int fd, const sockaddr_in* address, const std::atomic<int>* cancel,
                 unsigned int ms);
int SetNonBlocking(int fd);
int SetBlocking(int fd);
int SetRecvTimeout(int fd, unsigned int ms);
int SetTCPNoDelay(int fd, int on);
int SetKeepAlive(int fd);
int SetReuseAddress(int fd);
// Shuts the receiving side down and closes; nothing for -1.
void CloseSocket(int fd);
// One datagram; true only when exactly `length` bytes arrived.
int QVRecvFrom(int fd, void* buffer, int length, sockaddr_in* from);
// One datagram; its byte count, -1 on error.
int QVRecvFromUpTo(int fd, void* buffer, int length, sockaddr_in* from);

// --- Address records ---------------------------------------------------------

// Family, port and address; the record's other bytes are left as they are.
void SetAddress(sockaddr_in* sa, unsigned char a, unsigned char b, unsigned char c, unsigned char d,
                unsigned short port);
// The four address bytes and the port (any pointer may be null); returns the port.
unsigned short GetAddress(const sockaddr_in* sa, unsigned char* a, unsigned char* b,
                          unsigned char* c, unsigned char* d, unsigned short* port);
// Address from four bytes in memory order.
void SetIP(const unsigned char* bytes, sockaddr_in* sa);
void SetIP(unsigned char a, unsigned char b, unsigned char c, unsigned char d, sockaddr_in* sa);
// The first address of an IPv4 host entry (n is not used); false when it has none.
int SetIP(sockaddr_in* sa, const hostent* host, int n);
void SetIP(unsigned int value, sockaddr_in* sa);
void SetIPV4(in_addr* address, unsigned int value);
void SetIPV4(in_addr* address, unsigned char a, unsigned char b, unsigned char c, unsigned char d);
unsigned int GetIP(const sockaddr_in* sa);
void GetIP(const sockaddr_in* sa, unsigned char* a, unsigned char* b, unsigned char* c,
           unsigned char* d);
// The IPv4 address of a generic socket address (also an IPv4-mapped IPv6
// one); false, leaving the destination alone, for any other family.
int ExtractAddress(sockaddr_in* sa, const sockaddr* from);
int ExtractAddress(unsigned int* address, const sockaddr* from);
// The hardware address is read through CNetConfig instead.
inline void LoadMACAddress(unsigned char* mac) {}

// --- Text and numbers --------------------------------------------------------

// "a.b.c.d", wide.
CQVString QVFormatAddress(const sockaddr_in* sa);
CQVString QVFormatAddress(unsigned int address);
// "00-1A-2B-3C-4D-5E", 8-bit.
CQVString QVFormatMAC(const unsigned char* mac);
// Address b5.b4.b3.b2 from bytes 5 to 2 of a MAC; a byte of 0 or 255 is
// replaced by its place in the result (1 to 4).
unsigned int MakeUDPSubnet(const unsigned char* mac);

// Dotted IPv4 texts are four decimal parts of 0 to 255; a port is 0 to 65535.
// A value out of range, an empty part or text after the address makes the
// text no address (nothing is wrapped into range).

// True for "a.b.c.d" or "a.b.c.d:port", optionally ended by a line end.
int IsAddress(const char* text);
// Parses the address that follows the first occurrence of `prefix` (from the
// start when the prefix is null or empty). With `port` given, ":port" must
// follow; without, a ':' and what follows it are not read. The address may be
// followed by blanks and a line end. Out parameters may be null.
int ParseAddress(const char* text, const char* prefix, unsigned char* a, unsigned char* b,
                 unsigned char* c, unsigned char* d, unsigned int* port);
// "a.b.c.d" or "a.b.c.d:port" within the first 63 characters; the port is 80
// when none is given. False for the address 0.0.0.0.
int ParseIP(const char* text, unsigned int* address, unsigned short* port);
// Lenient: the first 16 characters, parts read as numbers (each kept as a
// byte), first part lowest; when fewer than four parts exist the last one
// fills the remaining places.
unsigned int StringToIP(const char* text);
// The first n characters (0 to 24, else 0) as a hexadecimal number, stopping
// at the first non-hexadecimal character, cut to 32 bits.
unsigned int HexToInt(const char* text, int n);
unsigned int HexToInt(const wchar_t* text, int n);
// The first n characters (0 to 24, else 0) as a decimal number, keeping the
// low 16 bits.
unsigned short DecToInt(const char* text, int n);
unsigned short DecToInt(const wchar_t* text, int n);
// Range checks of typed values: the whole text read as atoi reads it
// (leading blanks, an optional sign, decimal digits up to the first other
// character), held to the int range instead of overflowing.
int32_t AtoiSaturated(const char* text);
int32_t AtoiSaturated(const wchar_t* text);
// The hexadecimal digits at the start of the text, held to 0xFFFFFFFF
// instead of wrapping past eight digits.
uint32_t HexToIntSaturated(const char* text);
uint32_t HexToIntSaturated(const wchar_t* text);
inline int IsBit(unsigned char byte, int n) {
  return (byte >> n) & 1;
}
inline void SetBit(unsigned char* byte, int n, int on) {
  *byte = on ? (unsigned char)(*byte | (1u << n)) : (unsigned char)(*byte & ~(1u << n));
}
// Eight lower-case hexadecimal digits derived from a device name: the network
// name a device offers for a direct connection. 8-bit.
CQVString CreateVRXDirectSSID(const char* name);

// --- Interface settings ------------------------------------------------------

// One network interface's settings, read from the system's interface list.
class CNetConfig {
 public:
  // A null or empty name reads the interface whose address a session
  // reports: the network_interface setting, else the default route's.
  explicit CNetConfig(const char* interfaceName);
  // The same from the text an interface listing printed, in the classic
  // layout: the interface's block starts with a line that begins with its
  // name and ends at an empty line; "inet addr:", "Mask:", "HWaddr" and
  // "BROADCAST RUNNING" in it give the settings. Nothing is run here: the
  // caller supplies the text. A name must be followed by a blank, a tab, a
  // ':' or the line end to match, so "eth1" never reads "eth10".
  CNetConfig(const char* response, const char* interfaceName);
  void CopyMAC(unsigned char* dest) const;

  // 1 when the interface exists and has an IPv4 address, netmask and MAC.
  unsigned int m_valid;
  unsigned int m_netmask;
  unsigned int m_address;
  unsigned char m_mac[6];
  // 1 when the interface can broadcast and is running.
  unsigned int m_up;
};
