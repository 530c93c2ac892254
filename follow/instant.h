// SPDX-License-Identifier: MIT
// A run of follow mode started just before a change of offset (by
// corvel-early.timer, a few seconds ahead) waits for the instant itself
// and sets the zone then, within the kernel's timer slack of it, instead
// of a second or more after it while systemd starts the service.
#pragma once

#include <cstdint>

#include "zone/zone.h"

struct Host;

// A change at most this many seconds ahead is waited for.
inline constexpr std::int64_t kInstantWindow = 30;

// Whether a run at now waits for the change: it lies ahead, within the
// window.
constexpr bool WaitsFor(UtcTime now, const Change& change) {
  return change.instant > now && change.instant.seconds - now.seconds <= kInstantWindow;
}

enum class InstantWait {
  Reached,    // the instant has come: set its zone now
  Abandoned,  // the clock was stepped far from it: act on the zone of now
  Stopped,    // SIGTERM or SIGINT while waiting
  Failed,     // the wait itself failed (said): act on the zone of now
};

// Sleeps until the change's instant on the real-time clock. A step of the
// clock wakes it: past the instant, Reached at once; back before it, the
// wait goes on for the same instant while it stays within the window.
InstantWait WaitForInstant(const Host& host, const Change& change);

// At the instant: writes the change's zone. 0 when the field held another
// zone and now holds the change's, before then holding the old one for the
// launch that reports the change; EALREADY when it held the change's zone;
// or the errno value of the failed read or write.
int WriteChangeZone(const Host& host, const Change& change, std::int32_t& before);
