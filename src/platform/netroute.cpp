#include "platform/netroute.h"

#include <net/route.h>
#include <stdio.h>
#include <string.h>

std::string DefaultRouteInterface(const char* route_table) {
  FILE* f = fopen(route_table, "re");
  if (!f) return "";
  std::string best;
  unsigned long best_metric = 0;
  char line[512];
  // The first line holds the column titles.
  if (fgets(line, sizeof line, f)) {
    while (fgets(line, sizeof line, f)) {
      char iface[64];
      unsigned long dest, gateway, flags, refcnt, use, metric, mask;
      if (sscanf(line, "%63s %lx %lx %lx %lu %lu %lu %lx", iface, &dest, &gateway, &flags, &refcnt,
                 &use, &metric, &mask) != 8)
        continue;
      if (dest != 0 || mask != 0 || !(flags & RTF_UP)) continue;
      if (best.empty() || metric < best_metric) {
        best = iface;
        best_metric = metric;
      }
    }
  }
  fclose(f);
  return best;
}
