// corvel-tz: prints the TZ value, in corvel's grammar, for a zone of the
// system's time-zone database, or refuses with the reason.
//
//   corvel-tz            the system's zone, /etc/localtime
//   corvel-tz NAME       a zone by name, under $TZDIR or /usr/share/zoneinfo
//   corvel-tz PATH       a TZif file: an absolute path, or one with a "/" that exists
//
// Exit status: 0 and the value on standard output; 1 when the zone's rules
// cannot be written exactly; 2 for a bad argument or a file that cannot be
// read or is not a TZif file. A failure is one line on standard error.
#include <cstring>

#include "platform/files.h"
#include "report/text.h"
#include "tzif/convert.h"

namespace {

constexpr char kVersionText[] = "corvel-tz 0.9\n";
constexpr char kUsage[] =
    "usage: corvel-tz [NAME | PATH]\n"
    "Prints the TZ value for corvel of a zone of the time-zone database: the\n"
    "system's zone (/etc/localtime) without an argument, a zone by name such as\n"
    "Europe/Berlin (under $TZDIR or /usr/share/zoneinfo), or a TZif file by path.\n"
    "Exit status: 0 printed, 1 not expressible, 2 bad argument or file.\n";
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";
constexpr int kExitBadInput = 2;

int Fail(int status, const char* subject, const char* reason) {
  WriteFailure("corvel-tz", subject, reason);
  return status;
}

// A name may not leave the zone directory: no ".." part.
bool IsSafeName(const char* name) {
  if (name[0] == '\0') {
    return false;
  }
  for (const char* part = name; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    const std::size_t length =
        end == nullptr ? std::strlen(part) : static_cast<std::size_t>(end - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') {
      return false;
    }
    if (end == nullptr) {
      break;
    }
    part = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    return Fail(kExitBadInput, "usage", "at most one zone name or path");
  }
  const char* argument = argc == 2 ? argv[1] : nullptr;
  if (argument != nullptr && std::strcmp(argument, "--help") == 0) {
    return WriteStandardOutput(kUsage, sizeof kUsage - 1) == 0 ? 0 : kExitBadInput;
  }
  if (argument != nullptr && std::strcmp(argument, "--version") == 0) {
    return WriteStandardOutput(kVersionText, sizeof kVersionText - 1) == 0 ? 0 : kExitBadInput;
  }
  if (argument != nullptr && argument[0] == '-') {
    return Fail(kExitBadInput, argument, "unknown option (try --help)");
  }

  char pathBuffer[4096];
  Text path = MakeText(pathBuffer);
  if (argument == nullptr) {
    Append(path, "/etc/localtime");
  } else if (argument[0] == '/' ||
             (std::strchr(argument, '/') != nullptr && PathExists(argument))) {
    Append(path, argument);
  } else {
    if (!IsSafeName(argument)) {
      return Fail(kExitBadInput, argument, "not a zone name inside the zone directory");
    }
    const char* directory = EnvironmentValue("TZDIR");
    Append(path, directory != nullptr && directory[0] != '\0' ? directory : kZoneDirectory);
    Append(path, '/');
    Append(path, argument);
  }
  const char* subject = argument != nullptr ? argument : path.data;
  if (path.overflow) {
    return Fail(kExitBadInput, subject, "name too long");
  }

  static unsigned char data[1 << 20];  // the largest zone files are a few kilobytes
  std::size_t size = 0;
  if (const int error = ReadWholeFile(path.data, reinterpret_cast<char*>(data), sizeof data, size);
      error != 0) {
    return Fail(kExitBadInput, path.data, ErrorText(error));
  }
  char valueBuffer[160];
  Text value = MakeText(valueBuffer);
  const char* reason = nullptr;
  const int status = ConvertTzif(data, size, NowUtcSeconds(), value, reason);
  if (status == 1) {
    return Fail(1, subject, reason);
  }
  if (status != 0) {
    return Fail(kExitBadInput, path.data, reason);
  }
  Append(value, '\n');
  if (value.overflow || WriteStandardOutput(value.data, value.size) != 0) {
    return Fail(kExitBadInput, subject, "cannot write the value");
  }
  return 0;
}
