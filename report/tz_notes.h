// SPDX-License-Identifier: MIT
// The report's lines for what the TZ parse found: the parameter errors, the
// base zone's errors, the default rules and the cut value.
#pragma once

#include <cstdint>

#include "report/console.h"
#include "tz/grammar.h"

// "ERROR in parameter N, value V.  Legal values are LO to HI".
void ReportParameterError(Console& out, std::uint32_t number, std::int32_t value, std::int32_t lo,
                          std::int32_t hi);

// Each note in order: all of them when the console is interactive, else
// only those said to every run.
void WriteTzNotes(Console& out, const TzNotes& notes);
