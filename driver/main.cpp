// corvel: sets the kernel's time-zone field from TZ and its summer-time
// rules. Command-line arguments are ignored.
#include <signal.h>

#include "driver/corvel.h"
#include "platform/linux.h"

int main() {
  // A reader that goes away must not stop the run before the zone is set.
  (void)signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE
  LinuxState state;
  const Platform platform = MakeLinuxPlatform(state);
  return RunCorvel(platform);
}
