// SPDX-License-Identifier: MIT
// /etc/default/corvel, read as systemd reads an EnvironmentFile=: one
// assignment a line, "#" and ";" comment lines, blank lines, values bare or
// in single or double quotes, backslash escapes and continued lines. The
// last assignment of a name wins.
#pragma once

#include <cstddef>

#include "base/text.h"
#include "host/host.h"

// The defaults file, which the service and the generator read.
inline constexpr char kDefaultsFile[] = "/etc/default/corvel";

// Looks for name in the size bytes of text. True when it is assigned; value
// then holds the last assignment's value (value.overflow when it did not fit).
bool FindAssignment(const char* text, std::size_t size, const char* name, Text& value);

// TZ's value in the defaults file: no error, value then holding it (empty
// where TZ is not assigned, its value does not fit, or the file is not
// there); or why a read failed.
FileError ReadDefaultsTz(const Host& host, Text& value);
