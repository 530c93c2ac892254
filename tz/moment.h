// SPDX-License-Identifier: MIT
// The value that follow mode uses at an instant, for every zone: the one
// that holds for good, else the one exact for the local year, else one
// exact from the last change of offset before the instant to the next
// change after it (the fixed offset of that span). The timer runs again at
// every change of offset, so the last is right for as long as it is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "tz/changes.h"
#include "tz/fault.h"
#include "tz/posix_tz.h"
#include "tz/tzif.h"

enum class MomentKind { ForGood, Year, Span };

// The fixed offset in force at when, as a value: the footer's name for it
// when the footer has one, else a placeholder name.
void AppendSpanValue(const TzifFile& file, const PosixTz* footer, UtcTime when, Text& out);

// The value in out (kind says which of the three it is), or BeyondADay and
// a reason when the file gives an offset a day or more from UTC.
Fault MomentValueTzif(const ZoneFile& zone, UtcTime when, Text& out, MomentKind& kind);
