// SPDX-License-Identifier: MIT
// The services of corvel-tz's launcher: a program run with one variable of
// its environment replaced, the target of a link. The kernel's zone is in
// kernel_zone.h.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

// Runs argv[0] (a path) with argv and this environment, less any TZ and plus
// the assignment when it is not nullptr, and waits for it at most
// limitSeconds. 0 and its exit status (128 + the signal that ended it) in
// status; ETIMEDOUT when it ran past its limit and was killed; or an errno
// value when it could not be started or executed.
int RunProgram(char* const* argv, const char* assignment, int limitSeconds, int& status);

// The same with count assignments ("NAME=value"), each replacing any
// variable of that name.
int RunProgramWith(char* const* argv, const char* const* assignments, std::size_t count,
                   int limitSeconds, int& status);

// The line for a program killed at its limit.
void SayKilledAtLimit(const char* program, int limitSeconds);

// For the runners of programs: the monotonic clock in milliseconds, and the
// wait for a child until a deadline on it (SIGCHLD blocked by the caller
// since before the fork), past which the child is killed and reaped. 0 and
// its wait status, ETIMEDOUT when it was killed so, or an errno value.
std::int64_t MonotonicMilliseconds();
std::int64_t DeadlineAfter(int seconds);
int AwaitChild(int child, std::int64_t deadline, int& waitStatus);
// Blocks SIGCHLD (and takes its default action back from an inherited
// SIG_IGN, under which no child could be waited for) until the matching
// call ends the block.
void HoldChildSignals(sigset_t& saved);
void ReleaseChildSignals(const sigset_t& saved);

// True when path is a regular file that this process may execute.
bool IsExecutableFile(const char* path);

// The names of a directory's entries that a hook directory runs, in byte
// order, as run-parts takes them: letters, digits, '_' and '-' only, so that
// a package manager's or an editor's leftovers (name.dpkg-old, name~) are
// not run. At most kMaxHookNames.
inline constexpr std::size_t kMaxHookNames = 32;
inline constexpr std::size_t kHookNameSize = 128;
struct HookNames {
  char names[kMaxHookNames][kHookNameSize];
  std::size_t count = 0;
  bool overflow = false;  // more entries than fit: the first kMaxHookNames are kept
};
// 0, or an errno value (ENOENT: no such directory).
int ListHookNames(const char* directory, HookNames& list);

// The target of a symbolic link into buffer, NUL-terminated. 0, or an errno
// value (EINVAL: not a link; ENAMETOOLONG: does not fit).
int ReadLinkTarget(const char* path, char* buffer, std::size_t capacity);
