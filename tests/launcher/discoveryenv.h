// One discovery responder (tests/peers/discovery.py on 127.255.255.255)
// for the launcher test program, started before anything reads the
// settings (they are read once per process): the launcher's discovery
// threads reach it through the discovery_address and finder_port settings.
#pragma once

#include "responder.h"

namespace launchertest {

// The program's responder; null before the environment's set-up.
CDiscoveryResponder* Discovery();

}  // namespace launchertest
