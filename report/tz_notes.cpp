// SPDX-License-Identifier: MIT
#include "report/tz_notes.h"

void ReportParameterError(Console& out, std::uint32_t number, std::int32_t value, std::int32_t lo,
                          std::int32_t hi) {
  WriteString(out, "ERROR in parameter ");
  WriteCardinal(out, number);
  // MissingValue is a marker for a parameter with no value, so it is named in words and never
  // printed as a number.
  if (value == MissingValue) {
    WriteString(out, ", missing value");
  } else {
    WriteString(out, ", value ");
    WriteInteger(out, value);
  }
  WriteString(out, ".  Legal values are ");
  WriteInteger(out, lo);
  WriteString(out, " to ");
  WriteInteger(out, hi);
  WriteLine(out);
}

namespace {

// Each case leaves its last line open for the WriteLine after the switch; DefaultRules, with two
// lines, ends only the first itself.
void WriteNote(Console& out, const TzNote& note) {
  switch (note.kind) {
    case TzNoteKind::BaseOutOfRange:
      WriteString(out, "ERROR IN TZ STRING: Base time zone is out of range");
      break;
    case TzNoteKind::BaseNonNumeric:
      WriteString(out, "ERROR IN TZ STRING: Base time zone is non-numeric");
      break;
    case TzNoteKind::DefaultRules:
      WriteString(out, "No summer time corrections included in TZ.");
      WriteLine(out);
      WriteString(out, "Using North American rules by default.");
      break;
    case TzNoteKind::Parameter:
      ReportParameterError(out, note.parameter, note.value, note.lo, note.hi);
      // ReportParameterError has already ended its line, so a break here would add an empty one.
      return;
    case TzNoteKind::TooLong:
      WriteString(out, "ERROR IN TZ STRING: TZ is longer than 64 characters");
      break;
  }
  WriteLine(out);
}

}  // namespace

void WriteTzNotes(Console& out, const TzNotes& notes) {
  for (std::size_t i = 0; i < notes.count; ++i) {
    // A detached run still gets the notes marked always; the others are skipped without disturbing
    // the order.
    if (out.interactive || notes.notes[i].always) {
      WriteNote(out, notes.notes[i]);
    }
  }
}
