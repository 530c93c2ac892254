// SPDX-License-Identifier: MIT
#include "host/events.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "base/text.h"
#include "host/files.h"

namespace {

// What one read of the inotify descriptor takes: many events at once.
constexpr std::size_t kEventChunk = 4096;
// A write in place ends with its close; a replacement is a rename or a new
// link; a removal is a delete or a rename away. A change of mode or owner
// (IN_ATTRIB) is not a change of zone.
constexpr std::uint32_t kDirectoryEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Opening and closing both build their set here, so what is blocked, read through the signalfd and
// unblocked again stays the same.
void BlockedSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
}

// Carried through VisitPathChain to AddHop; error keeps the first failure, after which the
// remaining hops are skipped.
struct AddContext {
  EventSources* sources;
  int error;
};

void AddHop(void* context, const char* directory, const char* name) {
  auto& c = *static_cast<AddContext*>(context);
  WatchedNames& w = c.sources->watched;
  if (c.error != 0 || w.count == kMaxWatchedNames) {
    return;
  }
  // The directory is watched, not the file: a watch on the file would stay with the old inode when
  // a rename puts a new one in its place. Adding a directory twice returns the same descriptor, so
  // several entries may share one.
  const int wd = inotify_add_watch(c.sources->files, directory, kDirectoryEvents | IN_ONLYDIR);
  if (wd < 0) {
    // A directory that is not there (yet) cannot be watched; its parent's
    // hop, if any, sees it come.
    if (errno != ENOENT && errno != ENOTDIR) {
      c.error = errno;
    }
    return;
  }
  WatchedName& entry = w.names[w.count++];
  entry.watch = wd;
  Text text = MakeText(entry.name);
  Append(text, name);
}

// A directory's watch reports every entry in it, so the descriptor and the name must both match.
bool IsWatched(const WatchedNames& w, int wd, const char* name) {
  for (std::size_t i = 0; i < w.count; ++i) {
    if (w.names[i].watch == wd && strcmp(w.names[i].name, name) == 0) {
      return true;
    }
  }
  return false;
}

// Reads every pending event: true when one names a watched entry.
bool DrainFileEvents(const EventSources& sources, int& error) {
  alignas(struct inotify_event) char buffer[kEventChunk];
  bool relevant = false;
  for (;;) {
    const ssize_t n = read(sources.files, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // EAGAIN is the normal end: the descriptor does not block, and the queue is now empty.
      if (errno != EAGAIN) {
        error = errno;
      }
      return relevant;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // An overflowed queue has lost events, and a watched name may have been among them, so it
      // counts as a change.
      if ((event->mask & IN_Q_OVERFLOW) != 0 ||
          (event->len > 0 && IsWatched(sources.watched, event->wd, event->name))) {
        relevant = true;
      }
      // Records vary in length: a header of 16 bytes with a len of 16 moves on by 32. len includes
      // the padding after the name.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

}  // namespace

namespace {

struct HopWalk {
  HopVisitor visit;
  void* context;
};

// Splits a hop at its last slash: "/etc/localtime" gives "/etc" and "localtime", "/localtime"
// gives "/" and "localtime", and a bare "localtime" gives "." and itself.
bool VisitHop(void* context, const char* path, const char* /*target*/) {
  const auto& walk = *static_cast<const HopWalk*>(context);
  const char* slash = strrchr(path, '/');
  char directory[kPathSize];
  Text dir = MakeText(directory);
  if (slash == nullptr) {
    Append(dir, ".");
  } else if (slash == path) {
    Append(dir, "/");
  } else {
    Append(dir, path, static_cast<std::size_t>(slash - path));
  }
  walk.visit(walk.context, dir.data, slash == nullptr ? path : slash + 1);
  return true;
}

}  // namespace

void VisitPathChain(const char* path, HopVisitor visit, void* context) {
  HopWalk walk{visit, context};
  FollowLinks(path, VisitHop, &walk);
}

int OpenEventSources(EventSources& sources) {
  // Set before the first return, so that CloseEventSources after a failure finds -1 and does not
  // close descriptor 0.
  sources.timer = sources.files = sources.signals = -1;
  sources.watched.count = 0;
  sigset_t set;
  BlockedSignals(set);
  // Blocking comes before the signalfd: a signal left unblocked would take its usual action
  // instead of waiting to be read.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    return errno;
  }
  sources.signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  sources.timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  sources.files = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (sources.signals < 0 || sources.timer < 0 || sources.files < 0) {
    // Saved first, since the calls made while closing may change errno.
    const int error = errno;
    CloseEventSources(sources);
    return error;
  }
  return 0;
}

void CloseEventSources(EventSources& sources) {
  for (int* fd : {&sources.timer, &sources.files, &sources.signals}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  sigset_t set;
  BlockedSignals(set);
  // A signal that is still pending, unread, is delivered at this point.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int ArmTimer(EventSources& sources, std::int64_t utcSeconds) {
  struct itimerspec when {};
  when.it_value.tv_sec = static_cast<time_t>(utcSeconds);
  // TFD_TIMER_CANCEL_ON_SET makes a read fail with ECANCELED once the clock is stepped, which
  // WaitForWake reports as ClockStepped. An instant of 0 disarms the timer, as a zero it_value
  // does.
  return timerfd_settime(sources.timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when,
                         nullptr) == 0
             ? 0
             : errno;
}

int WatchPaths(EventSources& sources, const char* const* paths, std::size_t count) {
  // A fresh instance drops every watch of the one before.
  const int files = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (files < 0) {
    return errno;
  }
  // Closed only once the new instance exists, so a failure to open one leaves the old watches
  // working.
  close(sources.files);
  sources.files = files;
  sources.watched.count = 0;
  AddContext context{&sources, 0};
  for (std::size_t i = 0; i < count && paths[i] != nullptr; ++i) {
    VisitPathChain(paths[i], AddHop, &context);
  }
  return context.error;
}

// Sources are tried in the order signals, timer, files, and the first with something to report
// ends the wait. What is left unread keeps its descriptor ready, so the next call finds it. error
// is written only on failure and must be 0 on entry.
Wake WaitForWake(EventSources& sources, int& error) {
  for (;;) {
    struct pollfd fds[3] = {
        {sources.signals, POLLIN, 0}, {sources.timer, POLLIN, 0}, {sources.files, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      return Wake::Failed;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      struct signalfd_siginfo info {};
      if (read(sources.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        return info.ssi_signo == SIGHUP ? Wake::Reload : Wake::Stop;
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t expirations = 0;
      if (read(sources.timer, &expirations, sizeof expirations) < 0) {
        if (errno == ECANCELED) {
          return Wake::ClockStepped;
        }
        // Nothing to read after all, or an interrupted read: neither is a failure, and the loop
        // polls again.
        if (errno != EAGAIN && errno != EINTR) {
          error = errno;
          return Wake::Failed;
        }
      } else {
        return Wake::Instant;
      }
    }
    if ((fds[2].revents & POLLIN) != 0 && DrainFileEvents(sources, error)) {
      return Wake::FileChanged;
    }
    // Reached when the file events named nothing watched; an error here comes from
    // DrainFileEvents.
    if (error != 0) {
      return Wake::Failed;
    }
  }
}

void SettleFiles(EventSources& sources) {
  constexpr int kQuietMs = 100;
  constexpr int kMostRounds = 10;
  for (int round = 0; round < kMostRounds; ++round) {
    struct pollfd fd = {sources.files, POLLIN, 0};
    // Any event starts a new wait of 100 ms, and ten rounds bound the whole, so files written
    // without pause cannot hold the process here. A failed poll also ends the wait.
    if (poll(&fd, 1, kQuietMs) <= 0) {
      return;
    }
    int ignored = 0;
    (void)DrainFileEvents(sources, ignored);
  }
}
