// SPDX-License-Identifier: MIT
// What a resident process waits for: an instant on the real-time clock,
// any step of that clock, a change to the files that give the zone, and
// the signals that end it. One poll over three descriptors; no thread, no
// heap.
#pragma once

#include <cstddef>
#include <cstdint>

// The directories and names whose change wakes the process: each hop of a
// chain of links, from the path to the file it leads to.
inline constexpr std::size_t kMaxWatchedNames = 24;
struct WatchedName {
  int watch = 0;        // the inotify watch of the directory (entries below count only)
  char name[256] = {};  // the entry in it
};
struct WatchedNames {
  WatchedName names[kMaxWatchedNames];
  std::size_t count = 0;
};

// The hops of path: the directory and name of the path itself, and of each
// link's target in turn (a relative target read from its link's directory),
// at most 8 links deep. Each directory and name goes to visit.
using HopVisitor = void (*)(void* context, const char* directory, const char* name);
void VisitPathChain(const char* path, HopVisitor visit, void* context);

// Set by OpenEventSources (-1 for one not open), and meaningless before:
// initial values that are all zero keep this big record out of the
// program's constant data.
struct EventSources {
  int timer = 0;    // timerfd on CLOCK_REALTIME
  int files = 0;    // inotify
  int signals = 0;  // signalfd: SIGTERM, SIGINT, SIGHUP
  WatchedNames watched;
};

// Opens the three and blocks the signals (a child run later gets them back).
// 0, or an errno value; either way CloseEventSources may follow.
int OpenEventSources(EventSources& sources);
void CloseEventSources(EventSources& sources);

// Arms the timer for an absolute UTC instant, in seconds; a step of the
// clock wakes the wait at once, whatever the instant. 0, or an errno value.
// ECANCELED: the clock was stepped since the timer was last armed or read
// (the timer is armed all the same); what was read of the clock before is
// stale.
int ArmTimer(EventSources& sources, std::int64_t utcSeconds);

// Watches the chains of links of each path (nullptr ends the list early),
// in place of what was watched before. 0, or an errno value.
int WatchPaths(EventSources& sources, const char* const* paths, std::size_t count);

enum class Wake {
  Instant,       // the timer's instant has come
  ClockStepped,  // the clock was set: the instant may have come or gone
  FileChanged,   // one of the watched names was written, replaced or removed
  Reload,        // SIGHUP
  Stop,          // SIGTERM or SIGINT
  Failed,        // the wait itself failed (errno in error)
};
Wake WaitForWake(EventSources& sources, int& error);

// After a change to the files: waits until they have been quiet for 100 ms
// (at most a second), dropping what comes meanwhile.
void SettleFiles(EventSources& sources);
