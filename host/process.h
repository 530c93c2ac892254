// SPDX-License-Identifier: MIT
// Programs that Corvel runs, each within a time limit, and the hook
// directories it runs them from. One runner starts them all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "host/io.h"

// Runs argv[0] (a path) with argv and this environment, with count
// assignments ("NAME=value") each replacing any variable of that name, and
// waits for it at most limitSeconds. 0 and its exit status (128 + the
// signal that ended it) in status; ETIMEDOUT when it ran past its limit and
// was killed; or an errno value when it could not be started or executed.
// The program runs in a process group of its own: at its limit the whole
// group gets SIGTERM, then SIGKILL a second later, so that nothing it
// started outlives it; SIGINT and SIGTERM that come meanwhile are passed
// to the group, and raised again here once it has ended.
int RunProgramWith(char* const* argv, const char* const* assignments, std::size_t count,
                   int limitSeconds, int& status);

// Runs argv[0] (a path) with this environment, standard input and error on
// /dev/null, and gives each line of its output, for at most limitSeconds.
// 0 and its exit status (128 + the signal that ended it); ETIMEDOUT when it
// ran past its limit and was killed (the lines given so far stand); or an
// errno value when it could not be started or executed.
int VisitProgramLines(char* const* argv, LineVisitor visit, void* context, int limitSeconds,
                      int& status);

// The words for a program killed at its limit ("still running after N s:
// killed with its process group ..."), for whichever log says it.
void AppendKilledAtLimit(Text& what, int limitSeconds);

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
