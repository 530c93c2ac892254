// SPDX-License-Identifier: MIT
#include "follow/watch.h"

#include <cerrno>

#include "base/text.h"
#include "follow/instant.h"
#include "follow/launcher.h"
#include "follow/tz_exits.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/settings.h"
#include "zone/zone.h"

namespace {

// Opens the zone this round follows. A router's /etc/TZ that is a link to
// a file yet to be written (OpenWrt's at boot) is no fault; anything else
// that cannot be read is said, and the system's zone file serves
// meanwhile. 0, or the status of a failure said.
int OpenChosenZone(const Host& host, const ZoneChoice& choice, Zone& zone) {
  const OpenFailure failure = OpenZone(host, choice, zone);
  return failure == OpenFailure::None ? 0
                                      : HostFailWith(host, kExitBadInput, PartsOf(zone, failure));
}

int OpenRoundZone(const Host& host, const WatchRequest& request, Zone& zone) {
  ZoneChoice choice = request.choice;
  choice.router = true;
  const int status = OpenChosenZone(host, choice, zone);
  if (status != 0 || zone.origin != ZoneOrigin::Router || !zone.readError) {
    return status;
  }
  if (zone.readError.error() != ENOENT) {
    char buffer[kMessageSize];
    Text why = MakeText(buffer);
    AppendZoneFault(why, zone);
    Append(why, "; following the system zone file");
    HostSay(host, Level::Warning, kRouterZone, why.data);
  }
  zone = Zone{};
  choice.router = false;
  return OpenChosenZone(host, choice, zone);
}

// One keeper a machine: two would fight over one kernel zone. The lock is
// the kernel's, let go when this process ends, even killed. 0, or the exit
// status of a failure said.
int HoldKeeperLock(const Host& host, const char* directory) {
  if (directory == nullptr) {
    return 0;
  }
  long holder = 0;
  const int error = host.holdLock(host.self, directory, kKeeperLockName, holder);
  if (error == EWOULDBLOCK) {
    char buffer[200];
    Text line = MakeText(buffer);
    Append(line, "corvel-tz --watch");
    if (holder > 0) {
      Append(line, ", process ");
      AppendSigned(line, holder);
      Append(line, ',');
    }
    Append(line, " keeps the kernel zone already; not started");
    return HostFailWith(host, kExitKeeperRuns, nullptr, line.data);
  }
  // No runtime directory (by hand): nothing to hold it in, and nothing
  // recorded either.
  if (error != 0 && error != ENOENT) {
    HostFail(host, directory, "cannot take the keeper's lock", ErrorText(error));
  }
  return 0;
}

}  // namespace

RoundResult WatchRound(const Host& host, const WatchRequest& request,
                       const std::int32_t* zoneBefore) {
  const char* argument = request.choice.argument;
  // A refused CORVEL_LOCALTIME is not watched; the round says why.
  const char* localtime = nullptr;
  if (argument != nullptr || LocaltimePath(host, localtime) != SettingFault::None) {
    localtime = nullptr;
  }
  const char* const paths[] = {argument != nullptr ? argument : kRouterZone, localtime};
  if (const int error = host.watchPaths(host.self, paths, 2); error != 0) {
    HostFail(host, paths[0], "cannot be watched", ErrorText(error));
  }
  Zone zone;
  RoundResult result;
  result.wakeAt = After(NowUtc(host), kWatchHorizon);
  if (OpenRoundZone(host, request, zone) == 0) {
    LaunchRequest launch = request.launch;
    launch.zone = &zone;
    launch.setFirst = true;
    launch.zoneBefore = zoneBefore;
    (void)Launch(host, launch);  // what went wrong is said; the watch goes on
    if (NextChange(zone, NowUtc(host), kWatchHorizon, result.pending)) {
      result.wakeAt = result.pending.instant;
      result.hasPending = true;
    }
  }
  result.armed = host.armTimer(host.self, result.wakeAt);
  return result;
}

int Watch(const Host& host, const WatchRequest& request) {
  if (const int status = HoldKeeperLock(host, request.launch.runtimeDirectory); status != 0) {
    return status;
  }
  if (const int error = host.openWaits(host.self); error != 0) {
    host.closeWaits(host.self);
    return HostFailWith(host, kExitCannotWait, nullptr, "cannot wait for the next change",
                        ErrorText(error));
  }
  std::int32_t before = 0;
  const std::int32_t* zoneBefore = nullptr;
  int error = 0;
  for (;;) {
    const RoundResult round = WatchRound(host, request, zoneBefore);
    zoneBefore = nullptr;
    if (round.armed == ECANCELED) {
      continue;  // the clock stepped while the round ran: a round anew
    }
    if (round.armed != 0) {
      error = round.armed;
      break;
    }
    const Wake wake = host.waitForWake(host.self, error);
    if (wake == Wake::Stop) {
      host.closeWaits(host.self);
      return kExitOk;
    }
    if (wake == Wake::Failed) {
      break;
    }
    if (wake == Wake::Instant) {
      // The instant has come: its zone first, known since the round before;
      // the round then finds it right, and reports the change.
      // A refusal is said by the round's launch, which writes again.
      if (round.hasPending && WriteChangeZone(host, round.pending, before) == 0) {
        zoneBefore = &before;
      }
    } else if (wake == Wake::FileChanged) {
      // A writer's file is whole when its writes stop: a creation comes
      // before the bytes.
      host.settleFiles(host.self);
    }
    // A step of the clock or a reload: only a round anew.
  }
  host.closeWaits(host.self);
  return HostFailWith(host, kExitCannotWait, nullptr, "cannot wait for the next change",
                      ErrorText(error));
}
