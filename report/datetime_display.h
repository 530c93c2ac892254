// SPDX-License-Identifier: MIT
// The report's one date-and-time form: "02:00, Sunday 8 Mar 2009".
#pragma once

#include "calendar/calendar.h"
#include "report/console.h"

// Writes neither a label nor a line end.
void WriteDateTime(Console& out, LocalCalendarTime t);
