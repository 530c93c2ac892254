// SPDX-License-Identifier: MIT
// corvel: sets the kernel's time-zone field from TZ and its summer-time
// rules. Command-line arguments are ignored. See corvel(8).
#include "host/diagnostics.h"
#include "host/host.h"
#include "host/platform.h"
#include "run/corvel_run.h"

int main() {
  SetProgramName("corvel");
  // A reader that goes away must not stop the run before the zone is set.
  IgnoreClosedPipes();
  PlatformState state;
  const Platform platform = MakeHostPlatform(LinuxCorvelHost(), state);
  return RunCorvel(platform);
}
