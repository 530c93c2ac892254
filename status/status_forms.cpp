// SPDX-License-Identifier: MIT
#include "status/status_forms.h"

#include <cstring>

#include "calendar/date_text.h"
#include "follow/tz_exits.h"
#include "host/diagnostics.h"
#include "host/error.h"
#include "host/host.h"

namespace {

// The kernel's limit either way (15 hours), in seconds: the perfdata's
// bounds.
constexpr std::int64_t kOffsetLimitSeconds = std::int64_t{15} * 3600;

bool Opened(const StatusReport& r) {
  return r.opened;
}
// An opened zone and a zero kernelError are both needed before r.kernel may be shown; the JSON,
// the check's perfdata and the Prometheus gauge all ask here, so they agree on when the offset is
// unknown.
bool KernelRead(const StatusReport& r) {
  return r.opened && r.kernelError == 0;
}
// The sign turns as west becomes east: 300 minutes west gives -18000, -330 gives 19800. The value
// is widened before it is negated, so even the lowest 32-bit number cannot overflow.
std::int64_t SecondsEast(std::int32_t minutesWest) {
  return -static_cast<std::int64_t>(minutesWest) * 60;
}

// Kept in step through the next change: a resident keeper, or the timer
// with the change in its schedule.
bool KeptInStep(const StatusReport& r) {
  // A timer counts only in the exact state "active", and only a definite Scheduled::No rules it
  // out: NotAsked still passes as kept.
  return r.resident != 0 ||
         (std::strcmp(r.timerState, "active") == 0 && r.scheduled != Scheduled::No);
}

// Each kind starts at zero, so one that ReadersByKind leaves alone counts as no readers.
struct Kinds {
  unsigned fat = 0;
  unsigned exfat = 0;
  unsigned firewall = 0;
  unsigned uci = 0;
  unsigned rtc = 0;
};

// The readers counted, by kind: their sum is the report's count.
Kinds ReadersByKind(const StatusReport& r) {
  Kinds k;
  k.fat = r.fatReaders;
  k.exfat = r.exfatReaders;
  // Without a listing the firewall's count stays 0 here; JsonFirewall tells that case apart by
  // writing null for its rule counts.
  if (r.firewall == FirewallState::Listed) {
    k.firewall = r.rules.kernelTz + r.rules.metaDay + r.rules.metaHour;
  }
  // The config's rules count where the listing could not hold them.
  k.uci = r.uciRead && !r.rulesListed ? r.uci.local : 0;
  // The hardware clock is one reader at most, and only in the Local state: NoAdjtime counts as
  // none, like UTC.
  k.rtc = r.rtc == RtcState::Local ? 1 : 0;
  return k;
}

// The word is derived from StatusExit, so the JSON's "state" cannot disagree with its
// "exit_status". An exit that is neither of the two codes tested reads as "right".
const char* StateWord(const StatusReport& r) {
  const int exit = StatusExit(r);
  return exit == kExitCannotTell ? "cannot_tell" : exit == kExitZoneWrong ? "wrong" : "right";
}

// The JSON being written, member by member: a comma before each but its
// object's first. One at a time, so kept here rather than passed to every
// call: a byte of flash saved on each.
struct Json {
  // Borrowed from the caller: FormatStatusJson must set it before any of the helpers below runs,
  // as they write through it unchecked.
  Text* out = nullptr;
  bool first = true;
};
Json json;

void AppendHex4(Text& out, unsigned code) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 12; shift >= 0; shift -= 4) {
    Append(out, kHex[(code >> shift) & 0xfU]);
  }
}

// A string as JSON requires: quote, backslash and every control character
// escaped (\u00XX), UTF-8 as it is, a C1 control as its code point, and
// any byte that is not UTF-8 as U+FFFD.
void AppendJsonString(Text& out, const char* text) {
  Append(out, '"');
  const std::size_t size = std::strlen(text);
  for (std::size_t i = 0; i < size;) {
    // Taken as unsigned so that bytes from 0x80 up compare as 128 and more, not as negative
    // numbers where char is signed.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      Append(out, '\\');
      Append(out, text[i++]);
      continue;
    }
    if (byte >= 0x20 && byte < 0x7f) {
      Append(out, text[i++]);
      continue;
    }
    // The length the lead byte promises, not yet proven: 0xe2 promises 3. A stray continuation
    // byte (0x80 to 0xbf) gets 1 and is left for ShownAsIs to judge.
    const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
    if (byte >= 0x80 && length <= size - i && ShownAsIs(text + i, length) == length) {
      Append(out, text + i, length);
      i += length;
      continue;
    }
    unsigned code = byte;
    std::size_t used = 1;
    // Zero at the end of the string, which fails the C1 range test below.
    const auto next = i + 1 < size ? static_cast<unsigned char>(text[i + 1]) : 0U;
    if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      code = next;
      used = 2;
    } else if (byte >= 0x80) {
      // Only one byte is used up, so the scan starts again at the very next one and valid text
      // after a bad byte is kept.
      code = 0xfffd;
    }
    Append(out, "\\u");
    AppendHex4(out, code);
    i += used;
  }
  Append(out, '"');
}

// The key is written without escaping, so it must hold no quote, backslash or control character.
// Clearing json.first here is what gives the object's next member its comma.
void Key(const char* key) {
  if (!json.first) {
    Append(*json.out, ',');
  }
  json.first = false;
  Append(*json.out, '"');
  Append(*json.out, key);
  Append(*json.out, "\":");
}

// A null key opens an object without a name: the outermost one, or an array's element. The key
// goes first because its comma depends on the enclosing object's json.first, which is then set
// anew for the object just opened.
void Open(const char* key) {
  if (key != nullptr) {
    Key(key);
  }
  Append(*json.out, '{');
  json.first = true;
}

// No stack of flags is needed: once an object closes, the one around it has at least this member,
// so its next key takes a comma.
void Close() {
  Append(*json.out, '}');
  json.first = false;
}

void Null(const char* key) {
  Key(key);
  Append(*json.out, "null");
}

void Number(const char* key, std::int64_t n) {
  Key(key);
  AppendSigned(*json.out, n);
}

void Bool(const char* key, bool b) {
  Key(key);
  Append(*json.out, b ? "true" : "false");
}

// A string, or null for nullptr.
void String(const char* key, const char* text) {
  Key(key);
  if (text == nullptr) {
    Append(*json.out, "null");
  } else {
    AppendJsonString(*json.out, text);
  }
}

// minutes_west as the kernel's field counts, seconds_east as tm_gmtoff
// does; null both where unknown.
void Offsets(bool known, std::int32_t minutesWest) {
  // Both keys are written even when the offset is unknown, so the object has the same keys either
  // way.
  if (!known) {
    Null("minutes_west");
    Null("seconds_east");
    return;
  }
  Number("minutes_west", minutesWest);
  Number("seconds_east", SecondsEast(minutesWest));
}

// RFC 3339: 2027-03-14T07:00:00Z in UTC, else the local time with its
// offset east.
void AppendRfc3339(Text& out, UtcTime at, bool utc, std::int32_t minutesWest) {
  // The text may already hold spaces, so the search for the one between date and time begins where
  // this instant does.
  const std::size_t start = out.size;
  AppendCivilTime(out, utc ? CivilTimeOf(at) : CivilTimeOf(ToLocal(at, OffsetOfZone(minutesWest))),
                  TimeDigits::Seconds);
  // AppendCivilTime parts date and time with a space where RFC 3339 has a T. If the text ran out
  // of room before the space, nothing is found and nothing changed.
  if (char* space = static_cast<char*>(std::memchr(out.data + start, ' ', out.size - start));
      space != nullptr) {
    *space = 'T';
  }
  if (utc) {
    Append(out, 'Z');
  } else if (minutesWest == 0) {
    // AppendOffset would put a minus before zero, and RFC 3339 reads -00:00 as a local offset that
    // is not known.
    Append(out, "+00:00");
  } else {
    AppendOffset(out, minutesWest, OffsetForm::Extended);
  }
}

// "utc" and "unix" (seconds since 1970) of an instant.
void Instant(UtcTime at) {
  // Writes two members into the object already open, so the caller must have opened one. The
  // quotes are put by hand because the time is built straight into the output.
  Key("utc");
  Append(*json.out, '"');
  AppendRfc3339(*json.out, at, true, 0);
  Append(*json.out, '"');
  Number("unix", at.seconds);
}

// An instant's object, or null.
void InstantObject(const char* key, bool known, UtcTime at) {
  if (!known) {
    Null(key);
    return;
  }
  Open(key);
  Instant(at);
  Close();
}

// Where the zone came from, as a word: the zone named to corvel-tz (or to
// the keeper), TZ, TZ in the defaults file, a router's /etc/TZ, the
// system's zone file, or UTC for want of one.
const char* OriginWord(const StatusReport& r) {
  // No default, so a compiler that checks enum switches can report a new origin without a case.
  // Utc leaves the switch for the return at the end.
  switch (r.origin) {
    case ZoneOrigin::Argument:
      return r.fromKeeper ? "keeper" : "argument";
    case ZoneOrigin::Environment:
      return "environment";
    case ZoneOrigin::Defaults:
      return "defaults_file";
    case ZoneOrigin::Router:
      return "router";
    case ZoneOrigin::System:
      return "system";
    case ZoneOrigin::Utc:
      break;
  }
  return "utc";
}

// Adds "now", "kernel_zone", "should_be" and "next_change" to the outermost object. Each key is
// there whatever is known; what is missing becomes null.
void JsonZone(const StatusReport& r) {
  InstantObject("now", Opened(r), r.now);
  Open("kernel_zone");
  Bool("read", KernelRead(r));
  String("error", r.kernelError != 0 ? ErrorText(r.kernelError) : nullptr);
  Offsets(KernelRead(r), r.kernel);
  Close();
  Open("should_be");
  Bool("known", r.known);
  Offsets(r.known, r.should);
  char originWords[kMessageSize];
  // Built aside so that String can escape it as a whole; AppendOrigin writes plain text, not JSON.
  Text origin = MakeText(originWords);
  AppendOrigin(r, origin);
  String("origin", Opened(r) ? origin.data : nullptr);
  String("origin_kind", Opened(r) ? OriginWord(r) : nullptr);
  // The trouble is given only for a zone that was opened and still gives no offset; an unopened
  // one shows as "zone_opened" false.
  String("trouble", Opened(r) && !r.known ? r.trouble : nullptr);
  Close();
  if (!r.hasNext) {
    Null("next_change");
  } else {
    Open("next_change");
    Instant(r.next.instant);
    // The offset in force after the change, so "local" is what clocks show once it has happened:
    // 07:00:00Z with 240 minutes west is 03:00:00-04:00.
    const std::int32_t after = r.next.zone;
    Key("local");
    Append(*json.out, '"');
    AppendRfc3339(*json.out, r.next.instant, false, after);
    Append(*json.out, '"');
    Number("in_seconds", r.next.instant.seconds - r.now.seconds);
    Offsets(true, after);
    Close();
  }
}

void JsonLastSet(const StatusReport& r) {
  Open("last_set");
  // The offset and time in the record are shown only when hwclock was not the one to set the zone;
  // otherwise both are null even if a record was found.
  const bool recorded = r.record == RecordState::Found && !r.setByHwclock;
  // hwclock is tested first and so wins over whatever state the record is in.
  const char* state = r.setByHwclock                        ? "hwclock"
                      : r.record == RecordState::Found      ? "recorded"
                      : r.record == RecordState::Unreadable ? "unreadable"
                      : r.record == RecordState::Damaged    ? "damaged"
                                                            : "none";
  String("state", state);
  String("path", r.record != RecordState::None ? r.recordPath : nullptr);
  // As the text says it: "holds no zone", "is a FIFO", an errno's words.
  char errorBuffer[128];
  Text error = MakeText(errorBuffer);
  // A damaged record with no recordError was read but gave no zone. With one, the field holds
  // either a kind of file or an error number, which is why FileKindName is tried before ErrorText.
  if (r.record == RecordState::Damaged && !r.recordError) {
    Append(error, "holds no zone");
  } else if (r.record == RecordState::Damaged || r.record == RecordState::Unreadable) {
    if (const char* kind = FileKindName(r.recordError); kind != nullptr) {
      Append(error, "is ");
      Append(error, kind);
    } else {
      Append(error, ErrorText(r.recordError));
    }
  }
  String("error", error.size > 0 ? error.data : nullptr);
  Offsets(recorded, r.recorded);
  InstantObject("at", recorded, r.recordedAt);
  // Asks the record itself and not recorded, so it can be true while "state" is "hwclock".
  Bool("found_set", r.record == RecordState::Found && r.recordFound);
  Close();
}

void JsonKeeper(const StatusReport& r) {
  Open("kept_by");
  Bool("systemd", r.systemd);
  String("timer_state", r.systemd && r.timerState[0] != '\0' ? r.timerState : nullptr);
  // Not having asked is null, not false, so that a program does not take it for a change missing
  // from the schedule.
  if (r.scheduled == Scheduled::NotAsked) {
    Null("next_change_scheduled");
  } else {
    Bool("next_change_scheduled", r.scheduled == Scheduled::Yes);
  }
  if (r.resident == 0) {
    Null("watch_pid");
  } else {
    Number("watch_pid", r.resident);
  }
  String("watch_zone", r.residentZone[0] != '\0' ? r.residentZone : nullptr);
  // procd is named if both flags are set.
  String("watch_started_by",
         r.underProcd ? "procd" : (r.underInitScript ? "init_script" : nullptr));
  Bool("kept_in_step", KeptInStep(r));
  String("log", KeeperLog(r));
  Close();
}

// An array's elements have no keys, so the commas between them are written here, and Open with a
// null key adds none. After the bracket json.first is false, by Key alone if no mount is listed,
// so the next member gets its comma.
void JsonMounts(const StatusReport& r) {
  Key("mounts");
  Append(*json.out, '[');
  for (unsigned i = 0; i < r.listed; ++i) {
    const StatusMount& m = r.mounts[i];
    if (i > 0) {
      Append(*json.out, ',');
    }
    Open(nullptr);
    String("type", m.type);
    String("mount_point", m.mountPoint);
    String("source", m.source);
    String("verdict", NameOf(m.verdict).word);
    Bool("reader", ReadsKernelZone(m.verdict));
    Close();
  }
  Append(*json.out, ']');
}

void JsonByKind(const StatusReport& r) {
  const Kinds kinds = ReadersByKind(r);
  Open("by_kind");
  Number("fat", kinds.fat);
  Number("exfat", kinds.exfat);
  Number("firewall", kinds.firewall);
  Number("uci_firewall", kinds.uci);
  Number("hardware_clock", kinds.rtc);
  Close();
}

void JsonFirewall(const StatusReport& r) {
  Open("firewall");
  const bool listed = r.firewall == FirewallState::Listed;
  String("state", r.firewall == FirewallState::NotRoot     ? "not_root"
                  : r.firewall == FirewallState::NoListing ? "no_listing"
                                                           : "listed");
  // One table for both cases, so the same three keys appear whether the rules were listed, with
  // their counts, or not, with null.
  const struct {
    const char* key;
    unsigned count;
  } counts[] = {{"kerneltz_rules", r.rules.kernelTz},
                {"meta_day_rules", r.rules.metaDay},
                {"meta_hour_rules", r.rules.metaHour}};
  for (const auto& c : counts) {
    if (listed) {
      Number(c.key, c.count);
    } else {
      Null(c.key);
    }
  }
  Key("failed");
  Append(*json.out, '[');
  // The array needs its own flag, as json.first belongs to the enclosing object.
  bool first = true;
  for (unsigned i = 0; i < kListingCount; ++i) {
    // Bit i stands for kListingPrograms[i]: a value of 1 names the first program alone, 0 leaves
    // the array empty.
    if ((r.failedListings & (1U << i)) != 0) {
      Append(*json.out, first ? "" : ",");
      AppendJsonString(*json.out, kListingPrograms[i]);
      first = false;
    }
  }
  Append(*json.out, ']');
  Close();
}

void JsonUciFirewall(const StatusReport& r) {
  // The whole object is null when the config was not read, so that zeros are not taken for a
  // config without rules.
  if (!r.uciRead) {
    Null("uci_firewall");
    return;
  }
  Open("uci_firewall");
  Number("local_rules", r.uci.local);
  Number("utc_rules", r.uci.utc);
  // With no rules in local time there is no reload to report on, so the answer is null and not
  // false.
  if (r.uci.local == 0) {
    Null("reloaded");
  } else {
    Bool("reloaded", !r.uciNeverReloads);
  }
  Close();
}

void JsonReaders(const StatusReport& r) {
  Open("readers");
  Number("count", r.readers);
  Bool("mounts_read", r.mountsRead);
  JsonMounts(r);
  Number("mounts_unlisted", r.unlisted);
  JsonByKind(r);
  JsonFirewall(r);
  JsonUciFirewall(r);
  String("hardware_clock", r.rtc == RtcState::NoAdjtime ? "no_adjtime"
                           : r.rtc == RtcState::Local   ? "local"
                                                        : "utc");
  Close();
}

// A text for a monitoring system's one line: what came from outside made
// visible, and the perfdata's separator escaped as well.
void AppendCheckText(Text& out, const char* text) {
  // SIZE_MAX asks for the text uncut. Each piece is searched byte by byte, as a separator may
  // stand anywhere in it; 174 is its octal code.
  ForEachVisiblePiece(text, SIZE_MAX, [&out](const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == '|') {
        Append(out, "\\174");
      } else {
        Append(out, bytes[i]);
      }
    }
  });
}

// 'label'=VALUEs;;;MIN[;MAX], or 'label'=U where unknown.
void Perfdata(Text& out, const char* label, bool known, std::int64_t value, std::int64_t min,
              std::int64_t max) {
  // The leading space parts this value from the bar or from the value before it.
  Append(out, " '");
  Append(out, label);
  Append(out, "'=");
  if (!known) {
    Append(out, 'U');
    return;
  }
  AppendSigned(out, value);
  // The warning and critical fields stay empty between the semicolons: -18000 with the kernel's
  // limits gives -18000s;;;-54000;54000.
  Append(out, "s;;;");
  AppendSigned(out, min);
  // A max no greater than min means there is no upper bound: 3600 with 0 and 0 ends as 3600s;;;0.
  if (max > min) {
    Append(out, ';');
    AppendSigned(out, max);
  }
}

// The HELP and TYPE lines go once for a name and before its samples, so a metric with several
// samples calls this once and then Sample for each.
void Metric(Text& out, const char* name, const char* help) {
  Append(out, "# HELP ");
  Append(out, name);
  Append(out, ' ');
  Append(out, help);
  Append(out, "\n# TYPE ");
  Append(out, name);
  Append(out, " gauge\n");
}

// labels carries its own braces, or is empty for a metric without labels.
void Sample(Text& out, const char* name, const char* labels, std::int64_t value) {
  Append(out, name);
  Append(out, labels);
  Append(out, ' ');
  AppendSigned(out, value);
  Append(out, '\n');
}

// A metric of one sample.
void Gauge(Text& out, const char* name, const char* help, std::int64_t value) {
  Metric(out, name, help);
  Sample(out, name, "", value);
}

}  // namespace

void FormatStatusJson(const StatusReport& r, Text& out) {
  // Starts afresh on each call: the last run left json.first false, and the first key would get a
  // stray comma but for this and the Open that follows.
  json = Json{&out, true};
  Open(nullptr);
  Number("version", kStatusSchemaVersion);
  Number("exit_status", StatusExit(r));
  String("state", StateWord(r));
  Bool("zone_opened", r.opened);
  JsonZone(r);
  JsonLastSet(r);
  JsonKeeper(r);
  // The sections above turn what an unopened zone lacks into null themselves; these two have no
  // such form inside, so the whole key is null.
  if (!Opened(r)) {
    Null("readers");
    Null("verdict");
  } else {
    JsonReaders(r);
    Open("verdict");
    Bool("needed", r.readers > 0);
    Bool("firewall_read", FirewallRead(r));
    char words[200];
    Text verdict = MakeText(words);
    AppendVerdict(r, verdict);
    String("text", verdict.data);
    Close();
  }
  Close();
  Append(out, '\n');
}

// The order matters: not being able to tell is settled before right and wrong are weighed. A wrong
// zone is critical only if something reads it; with no readers it is a warning.
int CheckExit(const StatusReport& r) {
  if (StatusExit(r) == kExitCannotTell) {
    return kExitCheckUnknown;
  }
  if (KnownWrong(r)) {
    return r.readers > 0 ? kExitCheckCritical : kExitCheckWarning;
  }
  // Right now, and wrong at the next change with nothing to change it.
  return r.readers > 0 && r.hasNext && !KeptInStep(r) ? kExitCheckWarning : kExitCheckOk;
}

void FormatStatusCheck(const StatusReport& r, Text& out) {
  // Indexed by CheckExit's result, so the words must stay in the order of the codes 0 to 3.
  constexpr const char* kWords[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  const int exit = CheckExit(r);
  Append(out, "CORVEL ");
  Append(out, kWords[exit]);
  Append(out, " - ");
  char buffer[2048];
  // The message is built aside and escaped as a whole on its way out, so the only bare bar on the
  // line is the one written after it.
  Text says = MakeText(buffer);
  // These tests come before any offset is printed, so r.kernel and r.should are used in the last
  // branch only, where both are known.
  if (!r.opened) {
    Append(says, "cannot tell: the zone cannot be opened");
  } else if (!r.known) {
    Append(says, "cannot tell: ");
    Append(says, r.trouble);
  } else if (r.kernelError != 0) {
    Append(says, "cannot tell: the kernel zone cannot be read: ");
    Append(says, ErrorText(r.kernelError));
  } else {
    Append(says, "the kernel zone is ");
    AppendUtcOffset(says, r.kernel);
    if (KnownWrong(r)) {
      Append(says, ", should be ");
      AppendUtcOffset(says, r.should);
    }
    Append(says, " (from ");
    AppendOrigin(r, says);
    Append(says, "); ");
    AppendVerdict(r, says);
    if (r.hasNext) {
      Append(says, KeptInStep(r) ? "; next change " : "; nothing keeps it for the next change, ");
      AppendUtcInstant(says, r.next.instant);
    }
  }
  AppendCheckText(out, says.data);
  Append(out, " |");
  // The three labels are written on every outcome, with U for what is unknown, so a graph sees a
  // gap and not a false zero.
  Perfdata(out, "kernel_zone_offset", KernelRead(r), SecondsEast(r.kernel), -kOffsetLimitSeconds,
           kOffsetLimitSeconds);
  Perfdata(out, "expected_offset", r.known, SecondsEast(r.should), -kOffsetLimitSeconds,
           kOffsetLimitSeconds);
  // The difference is worked out even with no next change, but Perfdata then writes U and drops
  // it. Equal bounds leave the maximum off.
  Perfdata(out, "next_change_in", r.hasNext, r.next.instant.seconds - r.now.seconds, 0, 0);
  Append(out, '\n');
}

void FormatStatusPrometheus(const StatusReport& r, Text& out) {
  // An unknown offset leaves its gauge out, since a sample of 0 would read as UTC.
  if (KernelRead(r)) {
    Gauge(out, "corvel_kernel_zone_offset_seconds",
          "The kernel time zone's offset from UTC, seconds east.", SecondsEast(r.kernel));
  }
  if (r.known) {
    Gauge(out, "corvel_expected_offset_seconds",
          "The offset from UTC the kernel time zone should have now, seconds east.",
          SecondsEast(r.should));
  }
  // Written in every case, as it gives corvel_zone_right its meaning: that gauge is 0 both for a
  // wrong zone and for one that cannot be told.
  Gauge(out, "corvel_zone_known", "1 when it can be told whether the kernel time zone is right.",
        StatusExit(r) != kExitCannotTell ? 1 : 0);
  Gauge(out, "corvel_zone_right", "1 when the kernel time zone is right, else 0.",
        StatusExit(r) == kExitOk ? 1 : 0);
  if (r.hasNext) {
    Gauge(out, "corvel_next_change_timestamp_seconds",
          "The next change of offset, in seconds since 1970.", r.next.instant.seconds);
  }
  if (!r.opened) {
    return;
  }
  // Five samples share one name, so the heading is written once here and Gauge is not used.
  Metric(out, "corvel_readers", "The kernel time zone's readers on this machine, by kind.");
  const Kinds k = ReadersByKind(r);
  Sample(out, "corvel_readers", "{kind=\"fat\"}", k.fat);
  Sample(out, "corvel_readers", "{kind=\"exfat\"}", k.exfat);
  // Unknown, not none, where the rules could not be listed.
  if (r.firewall != FirewallState::NotRoot) {
    Sample(out, "corvel_readers", "{kind=\"firewall\"}", k.firewall);
  }
  Sample(out, "corvel_readers", "{kind=\"uci_firewall\"}", k.uci);
  Sample(out, "corvel_readers", "{kind=\"hardware_clock\"}", k.rtc);
}

int RunStatusForm(const Host& host, const char* argument, const char* posix, StatusForm form) {
  // Kept out of the stack (it holds the mounts listed); emptied for each run.
  static StatusReport report;
  report = StatusReport{};
  CollectStatus(host, argument, posix, report);
  // Room for every listed string escaped at its longest.
  static char buffer[131072];
  Text out = MakeText(buffer);
  int error = 0;
  switch (form) {
    case StatusForm::Text:
      // Nothing to say of a zone that could not be opened but the line
      // that said so.
      if (!report.opened) {
        return kExitCannotTell;
      }
      FormatStatus(report, out);
      // Only the text form is made visible as it is written; the others escape outside strings
      // while they are built.
      error = WriteVisible(host, out);
      break;
    case StatusForm::Json:
      FormatStatusJson(report, out);
      break;
    case StatusForm::Prometheus:
      FormatStatusPrometheus(report, out);
      break;
    case StatusForm::Check:
      FormatStatusCheck(report, out);
      break;
  }
  if (form != StatusForm::Text) {
    error = host.writeOutput(host.self, out.data, out.size);
  }
  // A failed write takes the place of the report's own status, so a caller that got no output is
  // not told the zone is right.
  if (error != 0) {
    return HostFailWith(host, kExitOutputFailed, "standard output", "write error",
                        ErrorText(error));
  }
  // The check has its own scale of exit codes, so its status must come from CheckExit, the same
  // function that chose the word on its line.
  return form == StatusForm::Check ? CheckExit(report) : StatusExit(report);
}
