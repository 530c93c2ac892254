// SPDX-License-Identifier: MIT
// A zone of the tz database as a TZ value in Corvel's grammar, exact or not
// at all: the footer's rules are rewritten, then checked against every
// transition the file lists from now on.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "calendar/zone_spec.h"
#include "tz/changes.h"
#include "tz/fault.h"
#include "tz/posix_tz.h"
#include "tz/tzif.h"

// The pieces of a value. A name with anything but letters (a numeric one
// such as <+1030>) is written as the fallback, since the grammar ends a name
// at a sign, digit or comma.
void AppendName(Text& out, const char* name, const char* fallback);
// An offset as the grammar writes it: minutes west as [-]hours[:minutes].
void AppendBase(Text& out, UtcOffset offset);
// ",month,week,day,seconds"
void AppendRule(Text& out, const TransitionRule& rule);
// A zone without summer time: its name twice, then two distinct rules and a
// shift of 0, so that every run sets it.
void AppendFixedZone(Text& out, const char* name, UtcOffset offset);

// Writes the value for a footer into out. NotExpressible, with the reason,
// when the grammar cannot say it.
Fault ConvertPosixTz(const PosixTz& tz, Text& out);

// None when the rules of spec give the file's offset now and the file's
// transitions from now to its last one, no more and no fewer; else
// NotExpressible, with the reason.
Fault AgreesWithFile(const TzifFile& file, const ZoneSpec& spec, UtcTime now);

// The whole conversion of a zone file read at now: the value in out, or
// NotExpressible and a reason when it cannot be written.
Fault ConvertTzif(const ZoneFile& zone, UtcTime now, Text& out);
