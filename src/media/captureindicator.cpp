#include "media/captureindicator.h"

#include <stdio.h>

void CCaptureIndicator::OnCapture(int device, int on, int viewers) {
  printf("%s %s (%d viewer%s)\n", device == CAMERA ? "Camera" : "Microphone", on ? "on" : "off",
         viewers, viewers == 1 ? "" : "s");
  fflush(stdout);
}
