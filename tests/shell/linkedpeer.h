// The scripted controller (tests/peers/controller.py) and the program's link
// to it, logged in as a command-line start: what the main-window tests that
// talk to a controller share. The link is the program's (SetQVServer) from
// Make to the destructor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/connlistener.h"
#include "comm/qvserver.h"
#include "peer.h"

namespace shelltest {

class CLinkedPeer {
 public:
  ~CLinkedPeer() {
    if (!link) return;
    SetQVServer(nullptr);
    link.reset();
    peer.reset();
  }
  // The controller (with its password) and an unconnected link.
  void Make() {
    peer = std::make_unique<CPeer>(std::vector<std::string>{"--password", "secret"});
    link = std::make_unique<CQVServer>("");
    link->SetClientIdentity(CQVString("UUID-1"), CQVString(L"host"), CQVString("UUID-1"),
                            CQVString("6.1.0"));
    SetQVServer(link.get());
  }
  // Connects and logs in; true once the controller accepted the login.
  bool Login() {
    link->SetCommandLineLoginContext(11, CQVString(""), CQVString("secret"), CQVString("bob"),
                                     CQVString("all"), 1);
    sockaddr_in sa = peer->Address();
    CQuiet listener;
    if (!link->ConnectAddress(&sa, &listener, 3000)) return false;
    return !peer->Expect("LOGIN ok").empty();
  }

  std::unique_ptr<CPeer> peer;
  std::unique_ptr<CQVServer> link;

 private:
  class CQuiet : public CConnectionListener {
   public:
    void OnStatus(const char*, int) override {}
  };
};

}  // namespace shelltest
