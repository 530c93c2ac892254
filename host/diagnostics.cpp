// SPDX-License-Identifier: MIT
#include "host/diagnostics.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "calendar/date_text.h"
#include "host/io.h"

#ifndef CORVEL_VERSION
#error "the build defines CORVEL_VERSION from project(VERSION)"
#endif

namespace {

// The one name, as err(3)'s getprogname(): set once by main.
const char* programName = "corvel";

enum class Channel { Unknown, Stream, JournalStream, KernelLog, SystemLog };
Channel channel = Channel::Unknown;
const char* systemLogPath = kSystemLog;

// True when standard error is the journal's stream: the device and inode
// that systemd names in JOURNAL_STREAM, which a redirection would change.
bool StandardErrorIsJournal() {
  const char* stream = getenv("JOURNAL_STREAM");
  if (stream == nullptr) {
    return false;
  }
  unsigned long long device = 0;
  unsigned long long inode = 0;
  const char* rest = ParseUnsigned(stream, device);
  if (rest == nullptr || *rest != ':') {
    return false;
  }
  rest = ParseUnsigned(rest + 1, inode);
  if (rest == nullptr || *rest != '\0') {
    return false;
  }
  struct stat st;
  return fstat(STDERR_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

Channel ChosenChannel() {
  if (channel == Channel::Unknown) {
    // Under systemd a generator's standard error goes nowhere; it logs as
    // systemd's own generators do.
    if (getenv("SYSTEMD_SCOPE") != nullptr) {
      channel = Channel::KernelLog;
    } else {
      channel = StandardErrorIsJournal() ? Channel::JournalStream : Channel::Stream;
    }
  }
  return channel;
}

// RFC 3164's "Mmm dd hh:mm:ss " in the kernel's local time, as the C
// library's syslog() puts it after the priority. OpenWrt's logd takes the
// 16 characters there for this stamp whenever the 16th is a space, which
// in "corvel-tz[123]: " it is: without a stamp the program's name was cut.
void AppendSyslogStamp(Text& line) {
  struct timeval now {};
  struct timezone zone {};
  (void)gettimeofday(&now, &zone);  // fails only on a bad address
  const LocalTime local = ToLocal(UtcTime{now.tv_sec}, OffsetOfZone(zone.tz_minuteswest));
  const CivilTime civil = CivilTimeOf(local);
  Append(line, MonthAbbreviation(civil.month));
  Append(line, civil.day < 10 ? "  " : " ");
  AppendUnsigned(line, civil.day);
  Append(line, ' ');
  AppendTimeOfDay(line, civil, TimeDigits::Seconds);
  Append(line, ' ');
}

// "<priority>program[pid]: text", a log record as the kernel log reads
// it, and with the time after the priority as syslogd reads it: facility
// daemon, the line's level.
void AppendLogRecord(Text& line, Level level, const char* text, bool stamped) {
  constexpr int kFacilityDaemon = 3 * 8;
  Append(line, '<');
  AppendSigned(line, kFacilityDaemon + static_cast<int>(level));
  Append(line, '>');
  if (stamped) {
    AppendSyslogStamp(line);
  }
  Append(line, programName);
  Append(line, '[');
  AppendSigned(line, getpid());
  Append(line, "]: ");
  Append(line, text);
}

// The record as one write to /dev/kmsg. 0, or an errno value.
int WriteKernelLog(Level level, const char* text) {
  char buffer[1024];
  Text line = MakeText(buffer);
  AppendLogRecord(line, level, text, false);
  // A record cut short still ends its line.
  if (line.overflow) {
    Rewind(line, sizeof buffer - 2);
  }
  Append(line, '\n');
  const int fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno;
  }
  // One record a write: a short write would split it, so it is not retried.
  const int error = write(fd, line.data, line.size) < 0 ? errno : 0;
  close(fd);
  return error;
}

// The record as one datagram to /dev/log, which syslogd files with the
// host. 0, or an errno value.
int WriteSystemLog(Level level, const char* text) {
  char buffer[1024];
  Text line = MakeText(buffer);
  AppendLogRecord(line, level, text, true);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return errno;
  }
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::size_t length = strlen(systemLogPath);
  if (length >= sizeof address.sun_path) {
    close(fd);
    return ENAMETOOLONG;
  }
  memcpy(address.sun_path, systemLogPath, length + 1);
  const int error = sendto(fd, line.data, line.size, MSG_NOSIGNAL,
                           reinterpret_cast<const struct sockaddr*>(&address), sizeof address) < 0
                        ? errno
                        : 0;
  close(fd);
  return error;
}

// Any part may hold a path, a value or a file's bytes: none reaches a
// terminal or the log with its control characters.
void AppendBody(Text& line, const char* subject, const char* what, const char* detail) {
  if (subject != nullptr) {
    AppendVisible(line, subject, 400);
    Append(line, ": ");
  }
  AppendVisible(line, what);
  if (detail != nullptr) {
    Append(line, ": ");
    AppendVisible(line, detail);
  }
}

void WriteStreamLine(Text& line) {
  if (line.overflow) {
    Rewind(line, line.capacity - 2);
  }
  Append(line, '\n');
  (void)WriteAll(STDERR_FILENO, line.data, line.size);
}

}  // namespace

void UseSystemLog(const char* socketPath) {
  channel = Channel::SystemLog;
  systemLogPath = socketPath;
}

void SetProgramName(const char* name) {
  programName = name;
}

const char* ProgramName() {
  return programName;
}

const char* ProgramVersion() {
  return CORVEL_VERSION;
}

void AppendFailure(Text& line, const char* subject, const char* what, const char* detail) {
  Append(line, programName);
  Append(line, ": ");
  AppendBody(line, subject, what, detail);
}

void Say(Level level, const char* subject, const char* what, const char* detail) {
  char buffer[1024];
  Text line = MakeText(buffer);
  const Channel to = ChosenChannel();
  if (to == Channel::KernelLog || to == Channel::SystemLog) {
    AppendBody(line, subject, what, detail);
    if ((to == Channel::KernelLog ? WriteKernelLog(level, line.data)
                                  : WriteSystemLog(level, line.data)) == 0) {
      return;
    }
    Rewind(line, 0);  // no log to reach: standard error, as by hand
  }
  if (to == Channel::JournalStream) {
    Append(line, '<');
    AppendSigned(line, static_cast<int>(level));
    Append(line, '>');
  }
  AppendFailure(line, subject, what, detail);
  WriteStreamLine(line);
}
