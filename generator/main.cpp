// corvel-generator: a systemd generator that schedules corvel.timer at every
// summer-time transition of the next ten years, read from the TZ value in
// /etc/default/corvel (or the file CORVEL_DEFAULTS names).
//
// systemd runs it with three output directories (normal, early, late) at
// boot and at every daemon-reload; the drop-in goes into the normal one.
// Nothing to schedule is no failure: no file, no TZ, a TZ in error (one line
// on standard error, which systemd logs) or disabled rules all end with
// status 0 and no drop-in. A generator never holds up a boot.
#include <cerrno>

#include "generator/defaults_file.h"
#include "generator/schedule.h"
#include "platform/files.h"
#include "report/text.h"
#include "tzspec/tzspec.h"

namespace {

constexpr char kDefaultsPath[] = "/etc/default/corvel";
constexpr char kDropInDirectory[] = "corvel.timer.d";
constexpr char kDropInName[] = "corvel-generator.conf";

void Complain(const char* path, const char* what, const char* detail = nullptr) {
  WriteFailure("corvel-generator", path, what, detail);
}

bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    WriteErrorLine("usage: corvel-generator normal-dir [early-dir late-dir]");
    return 1;
  }
  const char* path = EnvironmentValue("CORVEL_DEFAULTS");
  if (path == nullptr || path[0] == '\0') {
    path = kDefaultsPath;
  }
  if (path[0] != '/' || HasControlCharacter(path)) {
    WriteErrorLine("corvel-generator: CORVEL_DEFAULTS must be an absolute path");
    return 0;
  }

  char file[65536];
  std::size_t size = 0;
  if (const int error = ReadWholeFile(path, file, sizeof file, size); error != 0) {
    if (error != ENOENT) {
      Complain(path, "nothing scheduled", ErrorText(error));
    }
    return 0;
  }
  char valueBuffer[256];
  Text value = MakeText(valueBuffer);
  if (!FindAssignment(file, size, "TZ", value)) {
    Complain(path, "TZ is not set; nothing scheduled");
    return 0;
  }
  ZoneSpec spec;
  if (!ParseZoneSpecQuietly(value.data, spec)) {
    Complain(path, "TZ is in error (run corvel with it to see why); nothing scheduled");
    return 0;
  }

  Schedule schedule;
  ScheduleTransitions(spec, UtcMoment(NowUtcSeconds()), schedule);
  if (schedule.count == 0) {
    return 0;  // disabled rules or a fixed zone: nothing changes
  }
  char dropInBuffer[4096];
  Text dropIn = MakeText(dropInBuffer);
  ComposeDropIn(schedule, path, dropIn);

  char directory[4096];
  Text dir = MakeText(directory);
  Append(dir, argv[1]);
  Append(dir, '/');
  Append(dir, kDropInDirectory);
  int error = dropIn.overflow || dir.overflow ? ENAMETOOLONG : MakeDirectory(dir.data);
  if (error == 0) {
    error = WriteWholeFile(dir.data, kDropInName, dropIn.data, dropIn.size);
  }
  if (error != 0) {
    Complain(dir.data, "cannot write the timer drop-in", ErrorText(error));
    return 1;
  }
  return 0;
}
