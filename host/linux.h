// SPDX-License-Identifier: MIT
// corvel's platform on Linux: the clock, the kernel's time-zone field and
// the environment through a Host (host.h), and this process's own matters:
// its controlling terminal, priority, signals and descriptors 1 and 2.
//
// The clock's zone field is the kernel's struct timezone (tz_minuteswest).
// Only that field is ever written; the kernel's date and time never are.
#pragma once

#include <signal.h>

#include "host/host.h"
#include "host/platform.h"

struct LinuxState {
  const Host* host = nullptr;
  sigset_t savedMask;  // the mask before a must-complete section
};

Platform MakeLinuxPlatform(const Host& host, LinuxState& state);

// Minutes west of UTC and a UTC instant, as a local date-time record.
DATETIME LocalRecord(UtcTime at, long nanoseconds, int minutesWest);
