// SPDX-License-Identifier: MIT
// Follow mode: runs a program (corvel) with the TZ value of a zone as its
// file says at this moment, or with the value pinned in the environment,
// and tells the journal what changed or why nothing could be done. Also
// sets the zone by itself, for early boot, before corvel can run.
#pragma once

#include <cstdint>

#include "zone/zone.h"

// Why there is no directory to record the zone in: the subject, what is
// wrong with it, and an errno value (0: none). what is nullptr when
// nothing is wrong.
struct RuntimeFault {
  const char* subject = nullptr;
  const char* what = nullptr;
  int error = 0;
};

struct LaunchRequest {
  // The zone, resolved and read: a file's, or the TZ value pinned by the
  // environment (its value).
  const Zone* zone = nullptr;
  // An absolute path, then its arguments; nullptr: set the zone only.
  char** program = nullptr;
  // Where the zone last set is recorded (the file "zone" in it), or nullptr;
  // and why none, said when a change would have been recorded.
  const char* runtimeDirectory = nullptr;
  RuntimeFault runtimeFault;
  // Set the zone of this moment before the program runs, whatever the
  // field holds: the resident mode acts at the instant itself.
  bool setFirst = false;
  // The kernel zone before this round, when the caller has already set the
  // zone at the instant itself; nullptr: read it here.
  const std::int32_t* zoneBefore = nullptr;
};

// Where the zone last set is recorded: RUNTIME_DIRECTORY (systemd's
// RuntimeDirectory= for the service), made if it is not there, else
// /run/corvel where it is there. nullptr, with the reason in fault, for a
// RUNTIME_DIRECTORY that is not an absolute path to a directory; nothing is
// said here, since whether the zone is set is not known yet.
const char* RuntimeDirectory(const Host& host, RuntimeFault& fault);
// Where a reader looks for the record, in this order: RUNTIME_DIRECTORY
// when it is an absolute path (nullptr else), /run/corvel, and
// /var/run/corvel, which an older router's init script used.
inline constexpr std::size_t kRecordDirectories = 3;
void RecordDirectories(const Host& host, const char* (&directories)[kRecordDirectories]);
inline constexpr char kRecordName[] = "zone";
// Beside the record, the zone this boot first found already set by
// another program (Debian's hwclock --systz at boot), told but not written
// by Corvel; a record of another zone is Corvel's own since.
inline constexpr char kFoundName[] = "found";
// Present while systemd runs the system: corvel-changed.target then starts
// the hooks, and corvel.timer keeps the zone.
inline constexpr char kSystemdRuntime[] = "/run/systemd/system";
// True while systemd runs the system: kSystemdRuntime is there.
bool SystemdRuns(const Host& host);

// With a program: primes the kernel zone when the field is no evidence
// (see below), runs the program with the value and returns its status.
// Without one: sets the kernel zone of this moment itself, 0 or 1 when it
// could not be set. Either way 2 when no value could be made (nothing run or
// set, one line); 126 or 127 when the program could not be run. A change of
// the kernel zone is one notice line and is recorded; where systemd does not
// run (it starts corvel-changed.target instead), the admin's hooks then run:
// OpenWrt's hotplug-call for /etc/hotplug.d/corvel/, and each executable of
// /etc/corvel/changed.d/, with CORVEL_OLD_ZONE and CORVEL_NEW_ZONE.
struct LaunchResult {
  // The program's exit status, or the launcher's own as above.
  int status = 0;
  // The kernel zone changed during the launch, from before to after.
  bool changed = false;
  std::int32_t before = 0;
  std::int32_t after = 0;
};
LaunchResult Launch(const Host& host, const LaunchRequest& request);

// The value for the zone of a file at now (for good, for the year, or
// until its next change) appended to value. 0, or the status of the line
// that said why there is none.
int FollowValue(const Host& host, const Zone& zone, UtcTime now, Text& value);

// Whether the zone field can be trusted as corvel's evidence: it holds the
// value's standard or summer zone, and a zone was recorded this boot (the
// runtime directory is new at every boot, so a field read before then may
// be the 0 the system sealed it with). When it cannot, the launcher first
// sets the zone that the value's rules give now. The field is as read,
// minutes west.
bool FieldIsEvidence(std::int32_t field, UtcOffset standard, UtcOffset summer,
                     bool recordedThisBoot);
