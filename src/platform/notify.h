// Desktop notifications (alerts that need no answer): `notify-send`,
// started detached. When it cannot start, the header and text go to
// standard error so the alert is not lost.
#pragma once

#include <string>

// 1 when notify-send started, 0 when the text went to standard error.
int ShowNotification(const std::string& header, const std::string& text);
