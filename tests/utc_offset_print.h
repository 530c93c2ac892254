// SPDX-License-Identifier: MIT
// How a failed check shows an offset: in the two units the edges use, not
// as the bytes of an object.
#pragma once

#include <ostream>

#include "calendar/civil.h"

inline void PrintTo(UtcOffset offset, std::ostream* out) {
  *out << SecondsEast(offset) << " s east (" << MinutesWest(offset) << " min west)";
}
