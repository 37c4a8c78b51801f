// Stand-in until the router set-up lands; delete it as the worker is built.
#include "platform/not_built.h"
#include "router/static_dhcp.h"

int AutoSetupBandwidthMonitoring(HostTable&, const char*) {
  commandNotBuiltYet("AutoSetupBandwidthMonitoring");
}
