// SPDX-License-Identifier: MIT
// corvel-generator: a systemd generator that schedules corvel.timer at every
// change of the kernel zone of the next ten years. systemd runs it with
// three output directories at boot and at every daemon-reload; nothing to
// schedule is no failure, and a generator never holds up a boot. See
// corvel-generator(8).
#include <cstring>

#include "host/diagnostics.h"
#include "schedule/generator_command.h"

int main(int argc, char** argv) {
  SetProgramName("corvel-generator");
  const char* first = argc >= 2 ? argv[1] : "";
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    return PrintHelp(kGeneratorUsage, kGeneratorHelp);
  }
  if (std::strcmp(first, "--version") == 0) {
    return PrintVersion();
  }
  if (std::strcmp(first, "--stale") == 0) {
    if (argc > 3) {
      return UsageError(kGeneratorUsage, "--stale takes one directory at most", argv[3]);
    }
    return ScheduleIsStale(LinuxGeneratorHost(), argc == 3 ? argv[2] : kGeneratorRunDirectory);
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      return UsageError(kGeneratorUsage, "unknown option", argv[i]);
    }
  }
  if (argc != 2 && argc != 4) {
    return UsageError(kGeneratorUsage, "one or three output directories");
  }
  return WriteSchedule(LinuxGeneratorHost(), argv[1]);
}
