// What to tell an admin about a TZ value that corvel's grammar cannot read:
// the reason, and what to do next. The launcher and the generator both say
// it, so that the journal shows the same advice whichever wrote it.
#pragma once

#include <cstdint>

#include "base/text.h"

// True when a value that failed the grammar was meant as a zone name
// ("Europe/Berlin", ":Europe/Berlin", "UTC"): it starts with a colon, holds
// a slash, or has no digit at all.
bool LooksLikeZoneName(const char* value);

// Appends "TZ=VALUE is ..." for a value that failed the grammar: what is
// wrong with it.
void AppendValueProblem(Text& line, const char* value);
// Appends what to do next about it: a zone name is sent to corvel-tz, which
// prints its value; anything else to corvel-sim, which shows why, at the UTC
// moment nowSeconds. Nothing here suggests corvel, which would change the
// kernel zone.
void AppendValueNextStep(Text& line, const char* value, std::int64_t nowSeconds);

// Appends the value in single quotes as a POSIX shell reads it back.
void AppendShellQuoted(Text& line, const char* value, std::size_t bound);
