// SPDX-License-Identifier: MIT
// corvel: sets the kernel's time-zone field from TZ and its summer-time
// rules. Command-line arguments are ignored. See corvel(8).
#include "host/diagnostics.h"
#include "host/host.h"
#include "host/linux.h"
#include "run/corvel_run.h"

int main() {
  SetProgramName("corvel");
  LinuxState state;
  const Platform platform = MakeLinuxPlatform(LinuxCorvelHost(), state);
  return RunCorvel(platform);
}
