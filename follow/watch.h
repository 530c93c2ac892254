// SPDX-License-Identifier: MIT
// The resident mode (corvel-tz --watch): follow mode that stays. It runs
// the program at once and sets the zone; then it sleeps until the next
// change of offset, acts at its instant and sleeps again. A step of the
// clock, or a change to the files that give the zone (through their
// links, written in place, replaced, removed or created), wakes it at
// once. SIGTERM or SIGINT ends it with status 0; SIGHUP looks again.
#pragma once

#include "calendar/civil.h"
#include "follow/launcher.h"
#include "zone/zone.h"

struct WatchRequest {
  // The zone each round opens anew: NAME or PATH, else TZ pinned in the
  // environment, else /etc/TZ where it exists (a router's), else the
  // system's zone file.
  ZoneChoice choice;
  // What each round launches: the program, the runtime directory, the
  // hooks' root. Its zone is each round's own.
  LaunchRequest launch;
};

// The lock a resident keeper holds in the runtime directory.
inline constexpr char kKeeperLockName[] = "keeper.lock";

// Returns only when stopped (0) or when it cannot wait (1, said); refuses to
// start while another keeper holds the lock (3, said with its process).
int Watch(const Host& host, const WatchRequest& request);

// One round: watches the zone's files first, so that no change after the
// read goes unseen; reads the zone anew, sets it and runs the program; arms
// the timer for its next change. zoneBefore: the kernel zone before the
// caller set the pending zone at its instant, or nullptr.
struct RoundResult {
  int armed = 0;            // 0, or the errno of the arm (ECANCELED: the clock stepped)
  UtcTime wakeAt;           // the instant the timer is armed for
  bool hasPending = false;  // a change ahead within kWatchHorizon, which is pending
  Change pending;
};
RoundResult WatchRound(const Host& host, const WatchRequest& request,
                       const std::int32_t* zoneBefore);
