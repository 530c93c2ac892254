// SPDX-License-Identifier: MIT
// What corvel-tz --status reads of the machine besides the zone: files
// line by line, the programs in $PATH, the processes running, and whether
// this process is root. Read-only, and without the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/error.h"
#include "host/io.h"

// Each line of a regular file. No error, an errno value, or its kind.
FileError VisitFileLines(const char* path, LineVisitor visit, void* context);

// The first executable file named name in $PATH (or, without it, the
// system's directories of programs) into buffer. False when there is none.
bool FindProgram(const char* name, char* buffer, std::size_t capacity);

// Each process under procRoot ("/proc"): its id and its command line, the
// arguments NUL-separated (size bytes). Processes that end meanwhile, or
// that this user may not see, are skipped. 0, or an errno value.
using ProcessVisitor = void (*)(void* context, long pid, const char* arguments, std::size_t size);
int VisitProcesses(const char* procRoot, ProcessVisitor visit, void* context);

// True when the effective user is root.
bool IsRoot();
// This process's id.
long ProcessId();
