// The network interface that carries the default route.
#pragma once

#include <string>

// The interface of the IPv4 default route with the lowest metric, read from
// `route_table` (the kernel's /proc/net/route layout). "" when there is none.
std::string DefaultRouteInterface(const char* route_table = "/proc/net/route");
