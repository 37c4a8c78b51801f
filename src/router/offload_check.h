#pragma once

#include "router/host_sources.h"

// Looks for flow offloading, which sends forwarded traffic past every chain so that per-host
// counters miss most of it: a flowtable in "nft list flowtables" (when nft is on the children's
// PATH), the firmware's "nvram get ctf_disable" giving 0 (when nvram is), and
// flow_offloading in OpenWrt's firewall defaults (when that file exists). Prints one warning line
// on standard error, naming what it found, when any is on; nothing otherwise. A command that
// fails (not root, no such setting) is no sign.
void warnIfOffloading(const SystemFiles& files);
