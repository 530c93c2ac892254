// The services of corvel-tz's launcher: a program run with one variable of
// its environment replaced, the target of a link. The kernel's zone is in
// kernel_zone.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs argv[0] (a path) with argv and this environment, less any TZ and plus
// the assignment when it is not nullptr, and waits for it. 0 and its exit
// status (128 + the signal that ended it) in status, or an errno value when
// it could not be started or executed.
int RunProgram(char* const* argv, const char* assignment, int& status);

// The target of a symbolic link into buffer, NUL-terminated. 0, or an errno
// value (EINVAL: not a link; ENAMETOOLONG: does not fit).
int ReadLinkTarget(const char* path, char* buffer, std::size_t capacity);
