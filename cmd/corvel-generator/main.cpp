// SPDX-License-Identifier: MIT
// corvel-generator: a systemd generator that schedules corvel.timer at every
// change of the kernel zone of the next ten years. systemd runs it with
// three output directories at boot and at every daemon-reload; nothing to
// schedule is no failure, and a generator never holds up a boot. See
// corvel-generator(8).
#include "host/diagnostics.h"
#include "host/host.h"
#include "schedule/generator_command.h"

namespace {

// An argument against an option's word, by hand: no other call of the run
// needs the C library's strcmp, and each function a program imports is bound
// at every start.
bool IsWord(const char* argument, const char* word) {
  for (; *argument == *word; ++argument, ++word) {
    if (*word == '\0') {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramName("corvel-generator");
  const Host& host = LinuxGeneratorHost();
  const char* first = argc >= 2 ? argv[1] : "";
  if (IsWord(first, "--help") || IsWord(first, "-h")) {
    return HostPrintHelp(host, kGeneratorUsage, kGeneratorHelp) ? kExitOk : kExitOutputFailed;
  }
  if (IsWord(first, "--version")) {
    return HostPrintVersion(host) ? kExitOk : kExitOutputFailed;
  }
  if (IsWord(first, "--stale")) {
    if (argc > 3) {
      HostSayUsage(host, kGeneratorUsage, "--stale takes one directory at most", argv[3]);
      return kExitUsage;
    }
    return ScheduleIsStale(host, argc == 3 ? argv[2] : kGeneratorRunDirectory);
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      HostSayUsage(host, kGeneratorUsage, "unknown option", argv[i]);
      return kExitUsage;
    }
  }
  if (argc != 2 && argc != 4) {
    HostSayUsage(host, kGeneratorUsage, "one or three output directories");
    return kExitUsage;
  }
  return WriteSchedule(host, argv[1]);
}
