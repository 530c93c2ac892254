// SPDX-License-Identifier: MIT
#include "follow/instant.h"

#include <cerrno>

#include "host/diagnostics.h"
#include "host/events.h"
#include "host/host.h"

InstantWait WaitForInstant(const Host& host, const Change& change) {
  EventSources sources;
  int error = OpenEventSources(sources);
  InstantWait result = InstantWait::Failed;
  while (error == 0) {
    const UtcTime now = NowUtc(host);
    if (now >= change.instant) {
      result = InstantWait::Reached;
      break;
    }
    if (!WaitsFor(now, change)) {
      result = InstantWait::Abandoned;
      break;
    }
    if ((error = ArmTimer(sources, change.instant.seconds)) == ECANCELED) {
      error = 0;
      continue;  // stepped since: the clock is read again
    }
    if (error != 0) {
      break;
    }
    const Wake wake = WaitForWake(sources, error);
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
  CloseEventSources(sources);
  if (result == InstantWait::Failed) {
    Fail(nullptr, "cannot wait for the change of offset", ErrorText(error));
  }
  return result;
}

int WriteChangeZone(const Host& host, const Change& change, std::int32_t& before) {
  if (const int error = host.readZone(host.self, before); error != 0) {
    return error;
  }
  return before == change.zone ? EALREADY : host.writeZone(host.self, change.zone);
}
