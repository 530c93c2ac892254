// SPDX-License-Identifier: MIT
#include "host/linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "calendar/civil.h"
#include "host/files.h"
#include "host/io.h"
#include "host/kernel_zone.h"

namespace {

LinuxState& State(void* self) {
  return *static_cast<LinuxState*>(self);
}

const Host& HostOf(void* self) {
  return *State(self).host;
}

const char* ScanEnv(void* self, const char* name) {
  return HostOf(self).environment(HostOf(self).self, name);
}

// Detached means no controlling terminal, whatever descriptor 1 is.
bool IsDetached(void* /*self*/) {
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  close(fd);
  return false;
}

void GetDateTime(void* self, DATETIME& record) {
  const Host& host = HostOf(self);
  std::int32_t zone = 0;
  const int error = host.readZone(host.self, zone);
  const ClockReading now = host.readClock(host.self);
  record = LocalRecord(now.at, now.nanoseconds, zone);
  if (error != 0) {
    record.timezone = -1;  // a field that cannot be read is undefined
  }
}

const char* Refusal(int error) {
  return error == EINVAL ? "out of range" : strerror(error);
}

// Only the zone field: the record's date and time are never written.
const char* SetDateTime(void* self, const DATETIME& record) {
  const Host& host = HostOf(self);
  const int error = host.writeZone(host.self, record.timezone);
  return error == 0 ? nullptr : Refusal(error);
}

// Best effort: without the right to change them, the section still runs.
void SetPriority(void* /*self*/, Priority priority) {
  // Set by name: some C libraries (musl) keep more members in the record.
  struct sched_param param {};
  if (priority == Priority::TimeCritical) {
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    sched_setscheduler(0, SCHED_FIFO, &param);
  } else {
    sched_setscheduler(0, SCHED_OTHER, &param);
    setpriority(PRIO_PROCESS, 0, 0);
  }
}

void EnterMustComplete(void* self) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &State(self).savedMask);
}

// Signals held back are delivered here.
void ExitMustComplete(void* self) {
  sigprocmask(SIG_SETMASK, &State(self).savedMask, nullptr);
}

OutputKind QueryOutputKind(void* /*self*/) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    return OutputKind::File;
  }
  return OutputKind::Stream;
}

void Write(void* /*self*/, const char* bytes, std::size_t count) {
  // The run goes on without its output.
  (void)WriteAll(STDOUT_FILENO, bytes, count);
}

void WriteError(void* /*self*/, const char* bytes, std::size_t count) {
  (void)WriteAll(STDERR_FILENO, bytes, count);
}

}  // namespace

DATETIME LocalRecord(UtcTime at, long nanoseconds, int minutesWest) {
  const LocalTime local = ToLocal(at, OffsetOfZone(minutesWest));
  const auto [days, secondOfDay] = SplitSeconds(local.seconds);
  const CivilDate date = CivilFromDays(days);
  DATETIME record;
  record.year = static_cast<std::uint16_t>(date.year);
  record.month = static_cast<std::uint8_t>(date.month);
  record.day = static_cast<std::uint8_t>(date.day);
  record.hours = static_cast<std::uint8_t>(secondOfDay / kSecondsPerHour);
  record.minutes = static_cast<std::uint8_t>(secondOfDay / 60 % 60);
  record.seconds = static_cast<std::uint8_t>(secondOfDay % 60);
  record.hundredths = static_cast<std::uint8_t>(nanoseconds / 10000000 % 100);
  record.timezone = static_cast<std::int16_t>(minutesWest);
  record.weekday = static_cast<std::uint8_t>(WeekdayFromDays(days));
  return record;
}

Platform MakeLinuxPlatform(const Host& host, LinuxState& state) {
  // A reader that goes away must not stop the run before the zone is set.
  (void)signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE
  state.host = &host;
  Platform p;
  p.self = &state;
  p.scanEnv = ScanEnv;
  p.isDetached = IsDetached;
  p.getDateTime = GetDateTime;
  p.setDateTime = SetDateTime;
  p.setPriority = SetPriority;
  p.enterMustComplete = EnterMustComplete;
  p.exitMustComplete = ExitMustComplete;
  p.queryOutputKind = QueryOutputKind;
  p.write = Write;
  p.writeError = WriteError;
  return p;
}
