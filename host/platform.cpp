// SPDX-License-Identifier: MIT
#include "host/platform.h"

#include <errno.h>
#include <string.h>

#include <cstdint>

#include "calendar/civil.h"
#include "host/kernel_zone.h"

namespace {

// Valid only for the self that MakeHostPlatform stores in the table.
PlatformState& State(void* self) {
  return *static_cast<PlatformState*>(self);
}

// Two self pointers are in play: the platform's leads to PlatformState, the host's belongs to the
// host. Each host call must be given the latter.
const Host& HostOf(void* self) {
  return *State(self).host;
}

const char* ScanEnv(void* self, const char* name) {
  return HostOf(self).environment(HostOf(self).self, name);
}

bool IsDetached(void* self) {
  return !HostOf(self).hasTerminal(HostOf(self).self);
}

void GetDateTime(void* self, DATETIME& record) {
  const Host& host = HostOf(self);
  std::int32_t zone = 0;
  const int error = host.readZone(host.self, zone);
  const ClockReading now = host.readClock(host.self);
  record = LocalRecord(now.at, now.nanoseconds, zone);
  // Comes after LocalRecord, which stores zone in the same field. The date and time are filled in
  // even when the zone could not be read.
  if (error != 0) {
    record.timezone = -1;  // a field that cannot be read is undefined
  }
}

const char* Refusal(int error) {
  // The text from strerror may be overwritten by a later strerror call, so the caller should use
  // or copy it before then.
  return error == EINVAL ? "out of range" : strerror(error);
}

// Only the zone field: the record's date and time are never written.
const char* SetDateTime(void* self, const DATETIME& record) {
  const Host& host = HostOf(self);
  const int error = host.writeZone(host.self, record.timezone);
  return error == 0 ? nullptr : Refusal(error);
}

void SetPriority(void* self, Priority priority) {
  HostOf(self).setPriority(HostOf(self).self, priority);
}

// The state has one savedMask, so a second enter before the exit would use the same slot; sections
// must not be nested.
void EnterMustComplete(void* self) {
  HostOf(self).holdSignals(HostOf(self).self, State(self).savedMask);
}

// Signals held back are delivered here.
void ExitMustComplete(void* self) {
  // Relies on an earlier EnterMustComplete, since MakeHostPlatform puts nothing in savedMask.
  HostOf(self).releaseSignals(HostOf(self).self, State(self).savedMask);
}

OutputKind QueryOutputKind(void* self) {
  return HostOf(self).outputKind(HostOf(self).self);
}

// The run goes on without its output.
void Write(void* self, const char* bytes, std::size_t count) {
  (void)HostOf(self).writeOutput(HostOf(self).self, bytes, count);
}

void WriteError(void* self, const char* bytes, std::size_t count) {
  (void)HostOf(self).writeErrors(HostOf(self).self, bytes, count);
}

}  // namespace

DATETIME LocalRecord(UtcTime at, long nanoseconds, int minutesWest) {
  // The shift to local time comes before the split into days, so the date can differ from the UTC
  // one: at 300 minutes west, 02:00 UTC is 21:00 on the day before.
  const LocalTime local = ToLocal(at, OffsetOfZone(minutesWest));
  const auto [days, secondOfDay] = SplitSeconds(local.seconds);
  const CivilDate date = CivilFromDays(days);
  DATETIME record;
  record.year = static_cast<std::uint16_t>(date.year);
  record.month = static_cast<std::uint8_t>(date.month);
  record.day = static_cast<std::uint8_t>(date.day);
  // Second 45296 of the day gives 12 hours, 34 minutes and 56 seconds.
  record.hours = static_cast<std::uint8_t>(secondOfDay / kSecondsPerHour);
  record.minutes = static_cast<std::uint8_t>(secondOfDay / 60 % 60);
  record.seconds = static_cast<std::uint8_t>(secondOfDay % 60);
  // Cut, not rounded: 987654321 nanoseconds give 98 hundredths.
  record.hundredths = static_cast<std::uint8_t>(nanoseconds / 10000000 % 100);
  record.timezone = static_cast<std::int16_t>(minutesWest);
  // Taken from the same local day count as the date, so the two agree across midnight.
  record.weekday = static_cast<std::uint8_t>(WeekdayFromDays(days));
  return record;
}

// The table points to state, and state to host, without copying either, so both must outlive every
// use of the returned Platform. Each Platform in use at the same time needs a state of its own, as
// a second call with the same one replaces its host and shares its saved mask.
Platform MakeHostPlatform(const Host& host, PlatformState& state) {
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
