// SPDX-License-Identifier: MIT
// corvel: sets the kernel's time-zone field from TZ and its summer-time
// rules. Command-line arguments are ignored. See corvel(8).
#include <signal.h>

#include "host/diagnostics.h"
#include "host/host.h"
#include "host/linux.h"
#include "run/corvel_run.h"

int main() {
  SetProgramName("corvel");
  // A reader that goes away must not stop the run before the zone is set.
  (void)signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE
  LinuxState state;
  const Platform platform = MakeLinuxPlatform(LinuxCorvelHost(), state);
  return RunCorvel(platform);
}
