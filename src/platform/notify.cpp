#include "platform/notify.h"

#include <stdio.h>

#include "platform/spawn.h"

int ShowNotification(const std::string& header, const std::string& text) {
  // "--" ends the options: a text starting with '-' is never one.
  if (SpawnDetached({"notify-send", "--", header, text})) return 1;
  fprintf(stderr, "%s: %s\n", header.c_str(), text.c_str());
  return 0;
}
