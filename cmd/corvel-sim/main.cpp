// SPDX-License-Identifier: MIT
// corvel-sim: the whole of corvel on a simulated clock, for trying a date,
// time and zone without touching the real one. See corvel-sim(1).
#include <cstring>

#include "host/diagnostics.h"
#include "host/host.h"
#include "run/sim_command.h"

int main(int argc, char** argv) {
  SetProgramName("corvel-sim");
  IgnoreClosedPipes();
  const Host& host = LinuxSimHost();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return HostPrintHelp(host, kSimUsage, kSimHelp) ? kExitOk : kExitOutputFailed;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return HostPrintVersion(host) ? kExitOk : kExitOutputFailed;
  }
  if (argc > 1) {
    const bool option = argv[1][0] == '-' && argv[1][1] != '\0';
    HostSayUsage(host, kSimUsage,
                 option ? "unknown option"
                        : "unknown argument (the clock and zone come from the environment)",
                 argv[1]);
    return kExitUsage;
  }
  return RunSimulated(host);
}
