// CQVComm: the programs' facade over the global controller link. Every call
// acts on the link from the calling thread (the link has no lock of its own)
// and answers 0 or does nothing while no link exists.
#pragma once

#include <stdint.h>

#include <string>

class CQVComm {
 public:
  // Makes the global link once: the client kind, the cache folder, the
  // controller port setting and this machine's identity (the machine name
  // is also printed). A second call changes nothing.
  static void InitInstance(uint32_t clientKind = 22);
  // Stops the main window's session thread when a main window exists, then
  // deletes the link.
  static void ReleaseInstance();
  // Login type 11 with the four texts and the command-line flag set.
  static int SetCommandLineLoginContext(const char* systemId, const char* password,
                                        const char* userId, const char* access);
  static int IsCommandLineContext();
  static int Connected();
  // Closes the link's connection.
  static void Disconnect();
  // In a command-line context: why its login failed or its link ended
  // (CQVServer::GetEndReason); empty otherwise.
  static std::string CommandLineEndReason();
};
