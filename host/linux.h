// SPDX-License-Identifier: MIT
// The Linux host: the kernel's clock and time-zone field, the process
// environment, the controlling terminal and descriptor 1.
//
// The clock's zone field is the kernel's struct timezone (tz_minuteswest).
// Only that field is ever written; the kernel's date and time never are.
#pragma once

#include <signal.h>

#include "host/platform.h"

struct LinuxState {
  sigset_t savedMask;  // the mask before a must-complete section
};

Platform MakeLinuxPlatform(LinuxState& state);

// Minutes west of UTC and a UTC instant, as a local date-time record.
DATETIME LocalRecord(long long utcSeconds, long nanoseconds, int minutesWest);
