// The controller's trace message as the link delivers it to the main window:
// 20185 to the window's own surface with a sub-command (0 open, 2 add a
// line), a trace id and a text.
#pragma once

#include <stdint.h>

#include <string>

#include "comm/qvmsg.h"
#include "util/qvstring.h"

namespace tracetest {

inline CQVMSG TraceMsg(uint32_t sub, uint32_t id, const std::string& text) {
  CQVMSG msg(0, 20185, 0, 0);
  msg.WriteInt(0);  // the main window's surface id
  msg.WriteInt(sub);
  msg.WriteInt(id);
  msg.WriteString(CQVString(text.c_str()));
  msg.Rewind();
  return msg;
}

}  // namespace tracetest
