// The network interface that carries the default route.
#pragma once

#include <stdint.h>

#include <string>

// The interface of the IPv4 default route with the lowest metric, read from
// `route_table` (the kernel's /proc/net/route layout). "" when there is none.
std::string DefaultRouteInterface(const char* route_table = "/proc/net/route");

// The IPv4 address and netmask of the interface `name`, each as the four
// bytes in network order: of the interface list (getifaddrs), the last IPv4
// entry named exactly `name` or one of its alias labels ("eth0:1"). 1 when
// one was found; otherwise 0 with both set to 0 (also for an empty name or
// a list that cannot be read).
int InterfaceIPv4(const std::string& name, uint8_t address[4], uint8_t netmask[4]);
