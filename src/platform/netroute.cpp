#include "platform/netroute.h"

#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>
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

int InterfaceIPv4(const std::string& name, uint8_t address[4], uint8_t netmask[4]) {
  memset(address, 0, 4);
  memset(netmask, 0, 4);
  if (name.empty()) return 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int found = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    // The interface itself or an alias label of it, never another interface
    // whose name merely starts the same ("eth0" is not "eth01").
    size_t n = name.size();
    if (strncmp(i->ifa_name, name.c_str(), n) != 0) continue;
    if (i->ifa_name[n] != '\0' && i->ifa_name[n] != ':') continue;
    memcpy(address, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    if (i->ifa_netmask)
      memcpy(netmask, &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, 4);
    else
      memset(netmask, 0, 4);
    found = 1;
  }
  freeifaddrs(list);
  return found;
}
