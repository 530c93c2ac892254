// SPDX-License-Identifier: MIT
#include "status/readers.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// The next space-separated field of [p, end) into out (cut to fit); p moves
// past it and its space.
template <std::size_t N>
void TakeField(const char*& p, const char* end, char (&out)[N]) {
  // n counts the bytes kept, while p runs on to the field's end even when out is full. A root path
  // of 600 bytes is cut to 511 and the next call still starts at the next field.
  std::size_t n = 0;
  for (; p < end && *p != ' '; ++p) {
    if (n + 1 < N) {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  if (p < end) {
    ++p;
  }
}

// Undoes the kernel's octal escapes of a mountinfo field (\040 for a
// space, \011 a tab, \012 a line end, \134 a backslash), in place.
void DecodeOctalEscapes(char* field) {
  // The digit tests stop at the first mismatch, so a backslash near the end of the string never
  // reads past its NUL. Four bytes become one, so to never overtakes from and decoding in place
  // works.
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  char* to = field;
  for (const char* from = field; *from != '\0';) {
    if (from[0] == '\\' && octal(from[1]) && octal(from[2]) && octal(from[3])) {
      // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space; \777 would give 511, which no byte holds.
      const int value = (from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0');
      from += 4;
      // A NUL would end the field early: kept as it was written.
      if (value != 0 && value < 256) {
        *to++ = static_cast<char>(value);
        continue;
      }
      // Steps back so the backslash is copied as a plain byte; its digits follow in later rounds.
      from -= 4;
    }
    *to++ = *from++;
  }
  *to = '\0';
}

// Whether a comma-separated list holds option, whole, or (prefix) one
// that begins with it.
bool HasOption(const char* list, const char* option, bool prefix) {
  const std::size_t n = std::strlen(option);
  for (const char* p = list; *p != '\0';) {
    const char* end = std::strchr(p, ',');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // strncmp looks at n bytes only, so a whole match needs the length test too: "sys_tz" is not
    // found in "sys_tzx". As a prefix, "time_offset=" matches "time_offset=60".
    if ((prefix ? length >= n : length == n) && std::strncmp(p, option, n) == 0) {
      return true;
    }
    if (end == nullptr) {
      break;
    }
    p = end + 1;
  }
  return false;
}

// Takes a length because the line need not end in a NUL. A word longer than the line makes the
// loop run zero times.
bool Contains(const char* line, std::size_t length, const char* word) {
  const std::size_t n = std::strlen(word);
  for (std::size_t i = 0; i + n <= length; ++i) {
    if (std::memcmp(line + i, word, n) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Fields are taken strictly in order, each call moving p on. On false, out may already be partly
// filled, so its contents count only when the result is true.
bool ParseMountLine(const char* line, std::size_t length, MountLine& out) {
  const char* p = line;
  const char* end = line + length;
  // ID, parent ID, major:minor, root, then the mount point.
  char skipped[512];
  for (int i = 0; i < 4; ++i) {
    TakeField(p, end, skipped);
  }
  TakeField(p, end, out.mountPoint);
  DecodeOctalEscapes(out.mountPoint);
  // The mount's options and the optional fields, up to the lone "-".
  for (;;) {
    // The number of optional fields varies, so only the lone "-" marks where the type begins; a
    // line that ends without one is refused.
    if (p >= end) {
      return false;
    }
    TakeField(p, end, skipped);
    if (std::strcmp(skipped, "-") == 0) {
      break;
    }
  }
  TakeField(p, end, out.type);
  TakeField(p, end, out.source);
  DecodeOctalEscapes(out.source);
  TakeField(p, end, out.options);
  // A line cut short after "-" leaves the type empty and fails here.
  return out.mountPoint[0] == '/' && out.type[0] != '\0';
}

MountVerdictName NameOf(MountVerdict verdict) {
  switch (verdict) {
    case MountVerdict::Follows:
      return {"follows", "follows the kernel zone"};
    case MountVerdict::FatUtc:
      return {"fat_utc", "not a reader: mounted with tz=UTC"};
    case MountVerdict::FatOffset:
      return {"fat_offset", "not a reader: mounted with time_offset="};
    case MountVerdict::ExfatSysTz:
      return {"exfat_sys_tz",
              "follows the kernel zone (sys_tz) where an entry has no offset of its own"};
    case MountVerdict::ExfatOwnZone:
      return {"exfat_own_zone", "not a reader: mounted without sys_tz"};
    case MountVerdict::Other:
      break;
  }
  return {"other", ""};
}

MountVerdict JudgeMount(const MountLine& mount) {
  if (std::strcmp(mount.type, "vfat") == 0 || std::strcmp(mount.type, "msdos") == 0) {
    // Tested before time_offset=, so a mount with both options is judged FatUtc.
    if (HasOption(mount.options, "tz=UTC", false)) {
      return MountVerdict::FatUtc;
    }
    return HasOption(mount.options, "time_offset=", true) ? MountVerdict::FatOffset
                                                          : MountVerdict::Follows;
  }
  if (std::strcmp(mount.type, "exfat") == 0) {
    return HasOption(mount.options, "sys_tz", false) ? MountVerdict::ExfatSysTz
                                                     : MountVerdict::ExfatOwnZone;
  }
  return MountVerdict::Other;
}

namespace {

// "table FAMILY NAME {": one of the tables iptables-nft makes.
bool IsIptablesTable(const char* line, std::size_t length) {
  static constexpr const char* kTables[] = {
      "table ip filter {",   "table ip nat {",       "table ip mangle {",  "table ip raw {",
      "table ip security {", "table ip6 filter {",   "table ip6 nat {",    "table ip6 mangle {",
      "table ip6 raw {",     "table ip6 security {", "table arp filter {", "table bridge filter {",
      "table bridge nat {"};
  // No <algorithm>: the static builds take C headers alone.
  bool found = false;
  for (const char* table : kTables) {
    // The whole line must match, brace included, and the lengths are compared first so that memcmp
    // stays inside both strings.
    found = found || (std::strlen(table) == length && std::memcmp(line, table, length) == 0);
  }
  return found;
}

}  // namespace

// counts carries the current table from one line to the next, so a listing's lines must come in
// order with the same RuleCounts. Each "table " line sets or clears inIptablesTable, and rule
// lines inside such a table are skipped.
void CountRuleLine(const char* line, std::size_t length, RuleCounts& counts) {
  if (length >= 6 && std::memcmp(line, "table ", 6) == 0) {
    counts.inIptablesTable = IsIptablesTable(line, length);
    return;
  }
  if (counts.inIptablesTable) {
    return;
  }
  // A comment may hold anything; the match is what counts, before it.
  std::size_t rule = length;
  // "--comme" is "--comment" cut to seven bytes, so one bound serves both compares. In tcp dport
  // 22 comment "meta hour " the search ends before the comment, and nothing is counted.
  for (std::size_t i = 0; i + 7 < length; ++i) {
    if (std::memcmp(line + i, "comment", 7) == 0 || std::memcmp(line + i, "--comme", 7) == 0) {
      rule = i;
      break;
    }
  }
  counts.kernelTz += Contains(line, rule, "--kerneltz") ? 1 : 0;
  counts.metaDay += Contains(line, rule, "meta day ") ? 1 : 0;
  counts.metaHour += Contains(line, rule, "meta hour ") ? 1 : 0;
}

RtcMode RtcModeOf(const char* text, std::size_t size) {
  const char* p = text;
  const char* end = text + size;
  // line goes up at each newline, so p stops just after the second one. A shorter text leaves p at
  // its end, and the result is Utc.
  for (int line = 1; line < 3 && p < end; ++p) {
    line += *p == '\n' ? 1 : 0;
  }
  return end - p >= 5 && std::memcmp(p, "LOCAL", 5) == 0 ? RtcMode::Local : RtcMode::Utc;
}

namespace {

// The words of a UCI line: its keyword, and the first two words after it,
// unquoted ('x', "x" or x).
struct UciWords {
  char keyword[16] = {};
  char name[64] = {};
  char value[64] = {};
};

// A missing word comes out empty. A quoted word may hold spaces and ends at the same quote
// character, or at the line's end if that never comes; an overlong word is cut but passed over
// whole.
template <std::size_t N>
void TakeUciWord(const char*& p, const char* end, char (&out)[N]) {
  while (p < end && (*p == ' ' || *p == '\t')) {
    ++p;
  }
  const char quote = p < end && (*p == '\'' || *p == '"') ? *p++ : '\0';
  std::size_t n = 0;
  for (; p < end && (quote != '\0' ? *p != quote : (*p != ' ' && *p != '\t')); ++p) {
    if (n + 1 < N) {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
  if (quote != '\0' && p < end) {
    ++p;
  }
}

bool IsOneOf(const char* word, std::initializer_list<const char*> words) {
  return std::ranges::any_of(words, [word](const char* w) { return std::strcmp(word, w) == 0; });
}

bool IsTimeOption(const char* name) {
  return IsOneOf(name,
                 {"start_time", "stop_time", "weekdays", "monthdays", "start_date", "stop_date"});
}

bool IsTrue(const char* value) {
  return IsOneOf(value, {"1", "on", "true", "yes", "enabled"});
}

}  // namespace

// A rule is counted only when its section ends, because utc_time may come after start_time.
// Clearing the flags makes a second call add nothing.
void FinishUciFirewall(UciTimeRules& rules) {
  if (rules.inRule && rules.timed) {
    ++(rules.utcTime ? rules.utc : rules.local);
  }
  rules.inRule = rules.timed = rules.utcTime = false;
}

// The line must come without its newline, which an unquoted last word would otherwise take in.
void CountUciFirewallLine(const char* line, std::size_t length, UciTimeRules& rules) {
  const char* p = line;
  const char* end = line + length;
  UciWords words;
  TakeUciWord(p, end, words.keyword);
  TakeUciWord(p, end, words.name);
  TakeUciWord(p, end, words.value);
  if (std::strcmp(words.keyword, "config") == 0) {
    FinishUciFirewall(rules);
    // Any other section type clears inRule, so its options are ignored until the next rule.
    rules.inRule = std::strcmp(words.name, "rule") == 0;
    return;
  }
  if (!rules.inRule || std::strcmp(words.keyword, "option") != 0) {
    return;
  }
  // Several time options in one rule set the same flag, so the rule still counts once.
  if (IsTimeOption(words.name)) {
    rules.timed = true;
  } else if (std::strcmp(words.name, "utc_time") == 0) {
    rules.utcTime = IsTrue(words.value);
  }
}

bool ReloadsFirewall(const char* text, std::size_t size) {
  // Stays true for an empty text or one without the option. If the option appears more than once,
  // the last one decides, whichever section it is in.
  bool reloads = true;
  for (const char* line = text; line < text + size;) {
    const char* end = static_cast<const char*>(std::memchr(line, '\n', text + size - line));
    if (end == nullptr) {
      end = text + size;
    }
    const char* p = line;
    UciWords words;
    TakeUciWord(p, end, words.keyword);
    TakeUciWord(p, end, words.name);
    TakeUciWord(p, end, words.value);
    if (std::strcmp(words.keyword, "option") == 0 &&
        std::strcmp(words.name, "reload_firewall") == 0) {
      reloads = std::strcmp(words.value, "never") != 0;
    }
    line = end + 1;
  }
  return reloads;
}
