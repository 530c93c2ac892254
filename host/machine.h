// SPDX-License-Identifier: MIT
// What corvel-tz --status reads of the machine besides the zone: files
// and program output line by line, the processes running, a file's age,
// and whether this process is root. Read-only, and without the heap.
#pragma once

#include <cstddef>
#include <cstdint>

// One line without its end; a line longer than kMaxLine is cut there.
inline constexpr std::size_t kMaxLine = 1024;
using LineVisitor = void (*)(void* context, const char* line, std::size_t length);

// Each line of a file. 0, or an errno value.
int VisitFileLines(const char* path, LineVisitor visit, void* context);

// Runs argv[0] (a path) with this environment, standard input and error on
// /dev/null, and gives each line of its output, for at most limitSeconds.
// 0 and its exit status (128 + the signal that ended it); ETIMEDOUT when it
// ran past its limit and was killed (the lines given so far stand); or an
// errno value when it could not run.
int VisitProgramLines(char* const* argv, LineVisitor visit, void* context, int limitSeconds,
                      int& status);

// The first executable file named name in $PATH (or, without it, the
// system's directories of programs) into buffer. False when there is none.
bool FindProgram(const char* name, char* buffer, std::size_t capacity);

// Each process under procRoot ("/proc"): its id and its command line, the
// arguments NUL-separated (size bytes). Processes that end meanwhile, or
// that this user may not see, are skipped. 0, or an errno value.
using ProcessVisitor = void (*)(void* context, long pid, const char* arguments, std::size_t size);
int VisitProcesses(const char* procRoot, ProcessVisitor visit, void* context);

// The time of the file's last change, in seconds since 1970. 0, or an errno
// value.
int ModifiedAt(const char* path, std::int64_t& seconds);

// True when the effective user is root.
bool IsRoot();
// This process's id.
long ProcessId();

// Each entry's name in a directory, "." and ".." included, in the order the
// kernel gives them. 0, or an errno value.
using NameVisitor = void (*)(void* context, const char* name);
int VisitDirectory(const char* directory, NameVisitor visit, void* context);
