// SPDX-License-Identifier: MIT
#include "run/corvel_run.h"

#include "base/text.h"
#include "host/clock.h"
#include "host/diagnostics.h"
#include "report/datetime_display.h"
#include "report/tz_notes.h"
#include "tz/grammar.h"

// RunCorvel asks once and stores the answer in the Console, where the report's functions look it
// up.
bool IsInteractive(const Platform& platform) {
  return !DosIsDetached(platform);
}

void ReportCurrentSetting(const Platform& platform, Console& out, LocalCalendarTime& now,
                          std::int32_t& zone) {
  ReadClock(platform, now, zone);
  WriteString(out, "The current time zone setting is ");
  // -1 is the field's mark for no zone, so it must be caught before OffsetOfZone would turn it
  // into an offset.
  if (zone == -1) {
    WriteString(out, "undefined");
  } else {
    WriteOffset(out, OffsetOfZone(zone));
  }
  WriteLine(out);
}

// The value is returned whether or not it is echoed, so a detached run parses the same text as an
// interactive one.
const char* ReadTZ(const Platform& platform, Console& out) {
  const char* value = DosScanEnv(platform, "TZ");
  if (out.interactive) {
    WriteString(out, "The value of the TZ environment variable is");
    if (value == nullptr) {
      WriteString(out, " undefined");
      WriteLine(out);
    } else {
      WriteLine(out);
      WriteString(out, "     ");
      // The value comes from outside, so control characters are shown as escapes, and at most
      // kTzWindow bytes are read.
      WriteVisible(out, value, kTzWindow);
      WriteLine(out);
    }
  }
  return value;
}

namespace {

// The longest reason a refusal gives is far shorter.
constexpr std::size_t kReasonBound = 80;

// The array type admits only labels of 22 characters and a NUL, so the dates of the two lines
// start in the same column.
void WriteMomentLine(Console& out, const char (&label)[23], const LocalCalendarTime& moment) {
  WriteString(out, label);
  WriteDateTime(out, moment);
  WriteLine(out);
}

}  // namespace

// Evidence is only ever withdrawn here: a true value may become false, never the reverse.
SeasonEvidence WeighZoneField(SeasonEvidence evidence, const ZoneSpec& spec,
                              const LocalCalendarTime& now, const LocalCalendarTime& start,
                              const LocalCalendarTime& end, std::int32_t zoneField) {
  // With no shift the winter and summer zones are equal, and the field could not tell the seasons
  // apart.
  if (spec.summerShift <= 0) {
    return evidence;
  }
  // Compared in the field's own unit.
  const std::int32_t winterZone = MinutesWest(spec.baseOffset);
  const std::int32_t summerZone = MinutesWest(SummerOffset(spec));
  // Example with a 60-minute shift and an end at 02:00: a reading of 01:30 under the winter zone
  // gives 02:30 as later, which the end does not exceed, so the end has passed. At 00:30 later is
  // 01:30 and the end stays ahead.
  if (zoneField == winterZone && evidence.endAhead) {
    LocalCalendarTime later = now;
    AddMinutes(later, spec.summerShift);
    if (!IsLater(end, later)) {
      evidence.endAhead = false;
    }
  } else if (zoneField == summerZone && evidence.startCome) {
    LocalCalendarTime earlier = now;
    AddMinutes(earlier, -spec.summerShift);
    // With a start at 02:00 and a 60-minute shift, 02:30 under the summer zone becomes 01:30,
    // before the start, so the start has not come. From 03:00 on the evidence stands.
    if (IsLater(start, earlier)) {
      evidence.startCome = false;
    }
  }
  return evidence;
}

namespace {

// Reads TZ into spec and says what it found; false when it is undefined or
// in error. The base offset and shift reach outputs as far as the parse
// got, and fields the parse does not reach keep what the caller had.
bool ReadZoneSpec(const Platform& platform, Console& out, RunOutputs& outputs, ZoneSpec& spec) {
  spec.baseOffset = outputs.baseOffset;
  spec.summerShift = outputs.summerShift;
  const char* value = ReadTZ(platform, out);
  TzNotes notes;
  // An undefined TZ never reaches the parser. The notes are written before the result is looked
  // at, so a failed parse still shows its reasons.
  const bool parsed = value != nullptr && ParseZoneSpec(value, spec, &notes);
  WriteTzNotes(out, notes);
  outputs.baseOffset = spec.baseOffset;
  outputs.summerShift = spec.summerShift;
  if (!parsed) {
    if (out.interactive) {
      WriteString(out, "Errors detected.  Please correct TZ string and try again.");
      WriteLine(out);
    }
    return false;
  }
  if (out.interactive) {
    WriteString(out, "Your base time zone is ");
    WriteOffset(out, spec.baseOffset);
    WriteLine(out);
  }
  return true;
}

// Sets the kernel zone and says so; a refusal is said to everyone.
void SetZone(const Platform& platform, Console& out, UtcOffset zone, RunOutputs& outputs) {
  // The zone is recorded even when it is refused, because RunCorvel names it in the failure line;
  // refusal is what tells the two outcomes apart.
  const char* refusal = SetSystemZone(platform, zone);
  outputs.zone = zone;
  outputs.refusal = refusal;
  if (refusal != nullptr) {
    // A zone that was not set is reported to everyone, detached or not.
    WriteString(out, "Time zone could not be set to ");
    WriteOffset(out, zone);
    WriteString(out, ": ");
    WriteString(out, refusal, kReasonBound);
    WriteLine(out);
  } else if (out.interactive) {
    WriteString(out, "Time zone has been set to ");
    WriteOffset(out, zone);
    WriteLine(out);
  }
}

// The two moments ahead, the next change first.
void WriteMomentsAhead(Console& out, bool summer, const RunOutputs& outputs) {
  if (summer) {
    WriteMomentLine(out, "Summer time  ends  at ", outputs.end);
    WriteMomentLine(out, "Summer time starts at ", outputs.start);
  } else {
    WriteMomentLine(out, "Summer time starts at ", outputs.start);
    WriteMomentLine(out, "Summer time  ends  at ", outputs.end);
  }
}

}  // namespace

// The clock is read first, since its year places the rules and its zone field helps to settle the
// season. A refused zone still returns true and is found in outputs.refusal; false means only that
// TZ was undefined or in error.
bool AdjustZone(const Platform& platform, Console& out, RunOutputs& outputs) {
  LocalCalendarTime now;
  std::int32_t zoneField = -1;
  ReportCurrentSetting(platform, out, now, zoneField);
  if (out.interactive) {
    WriteString(out, "It is now ");
    WriteDateTime(out, now);
    WriteLine(out);
  }

  ZoneSpec spec;
  if (!ReadZoneSpec(platform, out, outputs, spec)) {
    return false;
  }

  // Both moments are first taken in the current year, even when summer time spans the new year;
  // the season test below relies on that.
  RuleInstant(now.year, spec.startRule, outputs.start);
  RuleInstant(now.year, spec.endRule, outputs.end);
  // Equal moments leave no summer period. The run ends in success without calling SetZone, so the
  // kernel zone stays as it was.
  if (SameMoment(outputs.start, outputs.end)) {
    if (out.interactive) {
      WriteString(out, "Summer time adjustments are disabled.");
      WriteLine(out);
    }
    outputs.summerShift = 0;
    return true;
  }

  // A moment counts as come from its own minute on.
  const SeasonEvidence evidence =
      WeighZoneField({!IsLater(outputs.start, now), IsLater(outputs.end, now)}, spec, now,
                     outputs.start, outputs.end, zoneField);
  const bool startCome = evidence.startCome;
  const bool endAhead = evidence.endAhead;
  // With a start in October and an end in April, January has only the end ahead and November only
  // the start behind, and either is enough for summer. With a start in March and an end in
  // November, July needs both; in December the start has come but the end is past, so it is
  // winter.
  const bool spansNewYear = IsLater(outputs.start, outputs.end);
  const bool summer = spansNewYear ? (startCome || endAhead) : (startCome && endAhead);
  outputs.summer = summer;
  if (out.interactive) {
    WriteString(out, "You are now on ");
    WriteString(out, summer ? "summer" : "winter", 7);
    WriteString(out, " time");
    WriteLine(out);
  }

  SetZone(platform, out, summer ? SummerOffset(spec) : spec.baseOffset, outputs);

  // A moment already past moves to next year, so the report names the coming changes: in July
  // 2009, a March start becomes that of 2010 while a November end stays in 2009. The weighed
  // evidence decides, so an end that WeighZoneField found passed moves on too, even if the clock
  // reading is before it.
  if (startCome) {
    RuleInstant(now.year + 1, spec.startRule, outputs.start);
  }
  if (!endAhead) {
    RuleInstant(now.year + 1, spec.endRule, outputs.end);
  }
  if (out.interactive) {
    WriteMomentsAhead(out, summer, outputs);
  }
  return true;
}

namespace {

// The failure line through the host, where a detached run's journal, or
// the simulation, takes it.
void ReportFailure(const Platform& platform, const char* what) {
  // The line is built whole, line end included, and handed over in a single call.
  char buffer[200];
  Text line = MakeText(buffer);
  AppendFailure(line, nullptr, what);
  Append(line, '\n');
  WriteStandardError(platform, line.data, line.size);
}

}  // namespace

// The output must be opened before the banner, as OpenOutput sets the platform that each write
// goes through.
int RunCorvel(const Platform& platform) {
  Console out;
  OpenOutput(out, platform, IsInteractive(platform));
  WriteLine(out);
  WriteString(out, kBanner);
  WriteString(out, kVersion);
  WriteLine(out);
  RunOutputs outputs;
  const bool parsed = AdjustZone(platform, out, outputs);
  // When standard output is a file, text after the last line end may still be buffered. Nothing is
  // written to out after this, and the flush puts the report ahead of the failure line.
  FlushOutput(out);
  // An interactive report has said it all already.
  char buffer[160];
  Text what = MakeText(buffer);
  if (!parsed) {
    if (!out.interactive) {
      // AdjustZone returns false both for an undefined TZ and for a faulty one, so the variable is
      // looked up again to choose the wording.
      ReportFailure(platform, DosScanEnv(platform, "TZ") == nullptr
                                  ? "TZ is undefined; the time zone was not set"
                                  : "TZ is in error; the time zone was not set");
    }
    return kExitBadTz;
  }
  // SetZone has already put the refusal on standard output; a detached run repeats it on standard
  // error.
  if (outputs.refusal != nullptr) {
    if (!out.interactive) {
      Append(what, "Time zone could not be set to ");
      AppendOffset(what, MinutesWest(outputs.zone));
      Append(what, ": ");
      Append(what, outputs.refusal, kReasonBound);
      ReportFailure(platform, what.data);
    }
    return kExitNotSet;
  }
  return kExitOk;
}
