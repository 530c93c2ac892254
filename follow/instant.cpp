// SPDX-License-Identifier: MIT
#include "follow/instant.h"

#include <cerrno>

#include "host/diagnostics.h"
#include "host/host.h"

InstantWait WaitForInstant(const Host& host, const Change& change) {
  int error = host.openWaits(host.self);
  // Stays Failed unless a branch below replaces it, so a failed open, arm or wait needs no
  // assignment.
  InstantWait result = InstantWait::Failed;
  while (error == 0) {
    const UtcTime now = NowUtc(host);
    // Tested before WaitsFor, which is also false once the instant has come: the other order would
    // turn Reached into Abandoned.
    if (now >= change.instant) {
      result = InstantWait::Reached;
      break;
    }
    // After a step back, an instant 30 seconds ahead is still waited for; one 31 ahead is given
    // up.
    if (!WaitsFor(now, change)) {
      result = InstantWait::Abandoned;
      break;
    }
    if ((error = host.armTimer(host.self, change.instant)) == ECANCELED) {
      error = 0;
      continue;  // stepped since: the clock is read again
    }
    if (error != 0) {
      break;
    }
    const Wake wake = host.waitForWake(host.self, error);
    if (wake == Wake::Instant) {
      result = InstantWait::Reached;
      break;
    }
    if (wake == Wake::Stop) {
      result = InstantWait::Stopped;
      break;
    }
    // A step of the clock, a reload, a file: look at the clock again.
    if (wake == Wake::Failed) {
      break;
    }
  }
  // The loop is left only by break or its condition, so this runs even after a failed openWaits.
  host.closeWaits(host.self);
  if (result == InstantWait::Failed) {
    HostFail(host, nullptr, "cannot wait for the change of offset", ErrorText(error));
  }
  return result;
}

int WriteChangeZone(const Host& host, const Change& change, std::int32_t& before) {
  if (const int error = host.readZone(host.self, before); error != 0) {
    return error;
  }
  // An equal field is not written again.
  return before == change.zone ? EALREADY : host.writeZone(host.self, change.zone);
}
