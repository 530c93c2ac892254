// The TZ variable: access, echo, parse into a ZoneSpec, default rules and
// the validation of every rule parameter with its error line.
//
// Grammar: zone name, base offset [+|-]hours[:minutes[:seconds]], summer
// zone name, then optionally ",month,week,day,seconds" twice and the shift in
// seconds. Without a rule part the North American rules apply.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "report/console.h"
#include "tzspec/zone_spec.h"

// The rule part used when TZ carries none.
inline constexpr char kDefaultRules[] = "3,2,0,7200,11,1,0,7200,3600";
// The parse and the echo see at most this many characters of the value; a
// parse that reaches the window's end of a longer value is an error.
inline constexpr std::uint32_t kTzWindow = 64;

// Writes the parameter's error line, whatever the interactive flag says.
void ReportParameterError(Console& out, std::uint32_t number, std::int32_t value, std::int32_t lo,
                          std::int32_t hi);
// True when value is given and within lo..hi; otherwise reports it when
// interactive and returns false.
bool CheckParameter(Console& out, std::uint32_t number, std::int32_t value, std::int32_t lo,
                    std::int32_t hi);

// The value of TZ, or nullptr when it is undefined; echoes it when interactive.
const char* ReadTZ(const Platform& platform, Console& out);

// Parses TZ into spec; true only when every part of it is valid. Fields are
// written as far as the parse gets; a caller uses spec only after true.
bool ParseZoneSpec(const Platform& platform, Console& out, ZoneSpec& spec);

// The parse cursor and its readers, exposed for tests.
struct Cursor {
  const char* text = nullptr;
  std::uint32_t position = 0;
};
char Current(const Cursor& c);
bool ReadSign(Cursor& c);
// Digits beyond 32 bits read as 2147483647 and are still consumed.
std::int32_t ReadNumber(Cursor& c);
bool ReadRule(Console& out, Cursor& c, std::uint32_t first, TransitionRule& rule);

// Parses a TZ value that did not come from the environment (a defaults file,
// a converted zone) without writing a report. value may be nullptr: TZ is
// then undefined. The result and the fields are as ParseZoneSpec gives them.
bool ParseZoneSpecQuietly(const char* value, ZoneSpec& spec);
