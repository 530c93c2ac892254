// Follow mode: runs a program (corvel) with the TZ value of a zone as its
// file says at this moment, or with the value pinned in the environment,
// and tells the journal what changed or why nothing could be done. Also
// sets the zone by itself, for early boot, before corvel can run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/text.h"

struct LaunchRequest {
  // The zone file as read, or the errno value that reading it gave.
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  int readError = 0;
  // No zone file at all where the system's should be: UTC, as the C
  // library and systemd read it.
  bool utc = false;
  // The zone as one POSIX TZ line (--posix, or a file such as /etc/TZ), in
  // place of the zone file; nullptr when it is a zone file.
  const char* posix = nullptr;
  std::size_t posixLength = 0;
  // The file holds nothing but white space (an empty /etc/TZ).
  bool empty = false;
  const char* path = nullptr;      // the file read, for messages
  const char* zoneName = nullptr;  // the zone's name, for messages
  // The TZ value pinned by the environment, or nullptr: follow the zone.
  const char* pinned = nullptr;
  // An absolute path, then its arguments; nullptr: set the zone only.
  char** program = nullptr;
  // Where the zone last set is recorded (the file "zone" in it), or nullptr.
  const char* runtimeDirectory = nullptr;
  // Prefixed to the paths of the hooks and of systemd's runtime directory:
  // "" on a real system, a directory of its own in tests.
  const char* hooksRoot = "";
};

// With a program: primes the kernel zone when the field is no evidence
// (see below), runs the program with the value and returns its status.
// Without one: sets the kernel zone of this moment itself, 0 or 1 when it
// could not be set. Either way 2 when no value could be made (nothing run or
// set, one line); 126 or 127 when the program could not be run. A change of
// the kernel zone is one notice line and is recorded; where systemd does not
// run (it starts corvel-changed.target instead), the admin's hooks then run:
// OpenWrt's hotplug-call for /etc/hotplug.d/corvel/, and each executable of
// /etc/corvel/changed.d/, with CORVEL_OLD_ZONE and CORVEL_NEW_ZONE.
int Launch(const LaunchRequest& request);

// Why a zone file could not be read: a link that leads nowhere is named as
// such, with its target; anything else by the system's text for the error.
void AppendReadFailure(Text& reason, const char* path, int error);

// The zone's name for messages: the argument, or where the link at
// localtime leads inside a zoneinfo directory.
void FollowedZoneName(const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity);

// Whether the zone field can be trusted as corvel's evidence: it holds the
// value's standard or summer zone, and a zone was recorded this boot (the
// runtime directory is new at every boot, so a field read before then may
// be the 0 the system sealed it with). When it cannot, the launcher first
// sets the zone that the value's rules give now.
bool FieldIsEvidence(std::int32_t field, std::int32_t standard, std::int32_t summer,
                     bool recordedThisBoot);
