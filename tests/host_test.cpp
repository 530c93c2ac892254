// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/diagnostics.h"
#include "host/events.h"
#include "host/files.h"
#include "host/machine.h"
#include "host/platform.h"
#include "host/process.h"
#include "host/settings.h"
#include "host/sim.h"
#include "tests/clock_record.h"
#include "tests/sim_host.h"
#include "tests/zones.h"

namespace {

std::vector<SimCall> Trace(const SimState& s) {
  return {s.trace, s.trace + s.traceSize};
}

TEST(ReadClock, ZoneAndMoment) {
  for (const int zone : {-1, 300, -60, 0}) {
    SimState s;
    s.clock = SimClock(2025, 7, 15, 10, 29, 59, 99, zone);
    const Platform p = MakeSimPlatform(s);
    LocalCalendarTime now;
    std::int32_t read = 7;
    ReadClock(p, now, read);
    EXPECT_EQ(read, zone);
    EXPECT_EQ(now.year, 2025U);
    EXPECT_EQ(now.dayOfYear, 195U);
    EXPECT_EQ(now.minuteOfDay, 629U);
    EXPECT_EQ(now.weekday, 2U);
  }
}

TEST(SetSystemZone, WritesTheZoneInsideAGuardedSection) {
  SimState s;
  s.clock = SimClock(2025, 7, 15, 10, 30, 12, 34, -1);
  const Platform p = MakeSimPlatform(s);
  EXPECT_EQ(SetSystemZone(p, OffsetOfZone(300)), nullptr);
  EXPECT_EQ(s.clockWrites, 1U);
  EXPECT_EQ(s.clock.timezone, 300);
  // Date and time are written back exactly as read.
  const DATETIME expected = SimClock(2025, 7, 15, 10, 30, 12, 34, 300);
  EXPECT_EQ(s.clock.hundredths, expected.hundredths);
  EXPECT_EQ(s.clock.seconds, expected.seconds);
  EXPECT_EQ(s.clock.day, expected.day);
  EXPECT_EQ(Trace(s),
            (std::vector<SimCall>{SimCall::EnterMustComplete, SimCall::PriorityTimeCritical,
                                  SimCall::GetDateTime, SimCall::SetDateTime,
                                  SimCall::PriorityRegular, SimCall::ExitMustComplete}));
}

TEST(SetSystemZone, SameZoneWritesNothingButStillGuards) {
  SimState s;
  s.clock = SimClock(2025, 7, 15, 10, 30, 0, 0, 240);
  const Platform p = MakeSimPlatform(s);
  EXPECT_EQ(SetSystemZone(p, OffsetOfZone(240)), nullptr);
  EXPECT_EQ(s.clockWrites, 0U);
  EXPECT_EQ(Trace(s), (std::vector<SimCall>{SimCall::EnterMustComplete,
                                            SimCall::PriorityTimeCritical, SimCall::GetDateTime,
                                            SimCall::PriorityRegular, SimCall::ExitMustComplete}));
}

TEST(SetSystemZone, RefusalsLeaveTheClockAndCloseTheSection) {
  SimState s;
  s.clock = SimClock(2025, 7, 15, 10, 30, 0, 0, 300);
  s.refusal = "Operation not permitted";
  const Platform p = MakeSimPlatform(s);
  EXPECT_STREQ(SetSystemZone(p, OffsetOfZone(240)), "Operation not permitted");
  EXPECT_EQ(s.clock.timezone, 300);
  EXPECT_EQ(Trace(s).back(), SimCall::ExitMustComplete);

  SimState range;
  range.clock = s.clock;
  const Platform q = MakeSimPlatform(range);
  EXPECT_STREQ(SetSystemZone(q, OffsetOfZone(-32769)), "out of range");
  EXPECT_STREQ(SetSystemZone(q, OffsetOfZone(32768)), "out of range");
  EXPECT_EQ(range.traceSize, 0U);  // nothing entered, nothing written
  // Within the record's range, the simulated kernel refuses what Linux does:
  // more than 15 hours either way.
  EXPECT_STREQ(SetSystemZone(q, OffsetOfZone(-32768)), "out of range");
  EXPECT_STREQ(SetSystemZone(q, OffsetOfZone(901)), "out of range");
  EXPECT_STREQ(SetSystemZone(q, OffsetOfZone(-901)), "out of range");
  EXPECT_EQ(range.clock.timezone, 300);
  EXPECT_EQ(SetSystemZone(q, OffsetOfZone(-900)), nullptr);
  EXPECT_EQ(range.clock.timezone, -900);
  EXPECT_EQ(SetSystemZone(q, OffsetOfZone(900)), nullptr);
  EXPECT_EQ(range.clock.timezone, 900);
}

// Every failure line has one form, whichever program writes it.
TEST(Diagnostics, OneFormForEveryFailureLine) {
  SetProgramName("corvel-tz");
  struct Case {
    const char* subject;
    const char* what;
    const char* detail;
    std::string line;
  };
  const std::string longSubject(500, 's');
  const Case cases[] = {
      {"/etc/TZ", "empty", nullptr, "corvel-tz: /etc/TZ: empty"},
      {"/etc/localtime", "cannot be read", "Permission denied",
       "corvel-tz: /etc/localtime: cannot be read: Permission denied"},
      {nullptr, "the time zone could not be set", "Operation not permitted",
       "corvel-tz: the time zone could not be set: Operation not permitted"},
      {longSubject.c_str(), "x", nullptr, "corvel-tz: " + std::string(400, 's') + ": x"},
      // Bytes from outside in any part reach no terminal as controls.
      {"/media/\x1b[2Jstick", "TZ=a\rb is not", "bad\x07",
       "corvel-tz: /media/\\033[2Jstick: TZ=a\\015b is not: bad\\007"},
  };
  for (const Case& c : cases) {
    char buffer[1024];
    Text line = MakeText(buffer);
    AppendFailure(line, c.subject, c.what, c.detail);
    EXPECT_EQ(std::string(line.data), c.line);
  }
  EXPECT_STREQ(ProgramName(), "corvel-tz");
  EXPECT_STRNE(ProgramVersion(), "");
}

// A system-log record as the C library's syslog() sends it: priority,
// the local time (the clock less the kernel zone), then the program. A
// daemon that reads the 16 characters after the priority as the stamp
// (OpenWrt's logd does, when the 16th is a space) keeps the name.
TEST(Diagnostics, SystemLogRecordCarriesItsStamp) {
  SetProgramName("corvel-tz");
  static std::string socketPath;
  socketPath = (std::filesystem::temp_directory_path() / ("corvel-log-" + std::to_string(getpid())))
                   .string();
  unlink(socketPath.c_str());
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The stamp expected, from the same clock and zone, either side of Say.
  const auto stamp = [] {
    timeval now{};
    struct timezone zone {};
    gettimeofday(&now, &zone);
    const time_t local = now.tv_sec - static_cast<time_t>(zone.tz_minuteswest) * 60;
    tm parts{};
    gmtime_r(&local, &parts);
    char text[32];
    const std::size_t size = strftime(text, sizeof text, "%b %e %H:%M:%S ", &parts);
    return std::string(text, size);
  };
  const std::string before = stamp();
  UseSystemLog(socketPath.c_str());
  Say(Level::Notice, nullptr, "the kernel time zone changed from -0400 to -0500 (/etc/TZ)");
  const std::string after = stamp();
  char record[1024] = {};
  const ssize_t size = recv(fd, record, sizeof record - 1, MSG_DONTWAIT);
  close(fd);
  unlink(socketPath.c_str());
  ASSERT_GT(size, 0);
  const std::string line(record, static_cast<std::size_t>(size));
  const std::string tail = "corvel-tz[" + std::to_string(getpid()) +
                           "]: the kernel time zone changed from -0400 to -0500 (/etc/TZ)";
  EXPECT_TRUE(line == "<29>" + before + tail || line == "<29>" + after + tail) << line;
  ASSERT_GT(line.size(), 4U + 16U);
  EXPECT_EQ(line[4 + 15], ' ') << line;
  EXPECT_EQ(line.substr(4 + 16, 10), "corvel-tz[") << line;
}

// Paths that a user may set in the environment: absolute and printable,
// or refused with the fault and the value; unset or empty is the default.
// Nothing is said: the program that asked says the refusal.
TEST(PathSetting, AbsoluteOrRefused) {
  struct Case {
    std::optional<std::string> value;
    SettingFault fault;
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, SettingFault::None, "/etc/localtime", nullptr},
      {"", SettingFault::None, "/etc/localtime", nullptr},
      {"/srv/zone", SettingFault::None, "/srv/zone", nullptr},
      {"relative/x", SettingFault::NotAbsolute, "relative/x", "not an absolute path"},
      {"/tmp/a\nb", SettingFault::ControlCharacter, "/tmp/a\nb", "holds a control character"},
      {"/tmp/a\x7f", SettingFault::ControlCharacter, "/tmp/a\x7f", "holds a control character"},
  };
  for (const auto& [value, fault, path, text] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    SimHost sim;
    if (value) {
      sim.environment["CORVEL_LOCALTIME"] = *value;
    }
    const Host host = sim.MakeHost();
    const char* got = nullptr;
    EXPECT_EQ(LocaltimePath(host, got), fault);
    EXPECT_STREQ(got, path);
    EXPECT_STREQ(SettingFaultText(fault), text);
    EXPECT_TRUE(sim.lines.empty());
  }
}

// Whether the zone database lacks a zone of that name: looked for in TZDIR
// (else /usr/share/zoneinfo), never for a path or a name that leaves it.
TEST(ZoneMissingFrom, OnlyNamesInTheDatabase) {
  struct Case {
    const char* tzdir;  // nullptr: unset
    const char* name;
    const char* missingFrom;  // nullptr: not missing, or not looked for
  };
  const Case cases[] = {
      {nullptr, "Europe/Paris", nullptr},
      {nullptr, "Europe/Atlantis", "/usr/share/zoneinfo"},
      {"", "Europe/Atlantis", "/usr/share/zoneinfo"},
      {"/srv/zones", "Europe/Paris", "/srv/zones"},
      {"/srv/zones", "Europe/Oslo", nullptr},
      {nullptr, "/etc/zone", nullptr},
      {nullptr, "../etc/passwd", nullptr},
      {nullptr, "", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
    SimHost sim;
    sim.paths = {"/usr/share/zoneinfo/Europe/Paris", "/srv/zones/Europe/Oslo"};
    if (c.tzdir != nullptr) {
      sim.environment["TZDIR"] = c.tzdir;
    }
    const Host host = sim.MakeHost();
    const char* got = ZoneMissingFrom(host, c.name);
    EXPECT_EQ(got == nullptr ? std::string("(none)") : std::string(got),
              c.missingFrom == nullptr ? std::string("(none)") : std::string(c.missingFrom));
  }
}

// Every hop of a chain of links, as OpenWrt has /etc/TZ and /etc/localtime:
// each directory and name whose change is a change of zone.
TEST(VisitPathChain, EveryHopOfTheLinks) {
  char pattern[] = "/tmp/corvel-chain-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::filesystem::create_directories(dir + "/etc");
  std::filesystem::create_directories(dir + "/tmp");
  std::filesystem::create_directories(dir + "/zoneinfo/Europe");
  std::filesystem::create_symlink("../tmp/localtime", dir + "/etc/localtime");
  std::filesystem::create_symlink(dir + "/zoneinfo/Europe/Berlin", dir + "/tmp/localtime");
  std::filesystem::create_symlink("../tmp/TZ", dir + "/etc/TZ");  // leads nowhere
  std::vector<std::string> hops;
  const auto collect = [](void* context, const char* directory, const char* name) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(directory) + " " + name);
  };
  VisitPathChain((dir + "/etc/localtime").c_str(), collect, &hops);
  EXPECT_EQ(hops, (std::vector<std::string>{dir + "/etc localtime", dir + "/etc/../tmp localtime",
                                            dir + "/zoneinfo/Europe Berlin"}));
  hops.clear();
  VisitPathChain((dir + "/etc/TZ").c_str(), collect, &hops);
  EXPECT_EQ(hops, (std::vector<std::string>{dir + "/etc TZ", dir + "/etc/../tmp TZ"}));
  hops.clear();
  VisitPathChain("TZ", collect, &hops);
  EXPECT_EQ(hops, (std::vector<std::string>{". TZ"}));
  std::filesystem::remove_all(dir);
}

// Whether a process of that ID is still running: gone, or a zombie
// waiting for whichever process reaps orphans.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The process ID a script wrote to a file, once it is there.
pid_t PidFrom(const std::string& path) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream in(path);
    pid_t pid = 0;
    if (in >> pid && pid > 0) {
      return pid;
    }
    usleep(10000);
  }
  return 0;
}

// A program still running at its limit is stopped with everything it
// started: its process group gets SIGTERM, then SIGKILL a second later;
// the lines it gave stand, and the program after it runs as usual.
TEST(ProgramLimits, TheWholeGroupStoppedAtTheLimit) {
  using Clock = std::chrono::steady_clock;
  char pattern[] = "/tmp/corvel-limits-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string pidFile = dir + "/sleeper";
  struct Case {
    const char* name;
    std::string script;  // writes the pid of what it leaves behind to pidFile
    bool lines;          // through a pipe, as --status's readers run
    int status;          // as the wait found the program
    double atLeast, atMost;
  };
  const Case cases[] = {
      {"ends on SIGTERM", "echo first; echo $$ > " + pidFile + "; exec sleep 1000", false,
       128 + SIGTERM, 0.9, 2.5},
      {"ignores SIGTERM: SIGKILL a second later",
       "trap '' TERM; echo first; sleep 1000 & echo $! > " + pidFile + "; wait; wait", false,
       128 + SIGKILL, 1.9, 3.5},
      {"leaves a sleeper behind", "echo first; sleep 1000 & echo $! > " + pidFile + "; wait", false,
       128 + SIGTERM, 0.9, 2.5},
      {"lines: ends on SIGTERM", "echo first; echo $$ > " + pidFile + "; exec sleep 1000", true,
       128 + SIGTERM, 0.9, 2.5},
      // The reader has ended, but what it started holds its output open.
      {"lines: ended, its child holds the pipe",
       "echo first; (sleep 1000 & echo $! > " + pidFile + ")", true, 0, 0.9, 2.5},
  };
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  const auto collect = [](void* context, const char* line, std::size_t length) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pidFile);
    std::vector<char> script(c.script.begin(), c.script.end());
    script.push_back('\0');
    char* const argv[] = {sh, dashC, script.data(), nullptr};
    std::vector<std::string> lines;
    int status = -1;
    const auto start = Clock::now();
    const int error = c.lines ? VisitProgramLines(argv, collect, &lines, 1, status)
                              : RunProgramWith(argv, nullptr, 0, 1, status);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_EQ(status, c.status);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
    if (c.lines) {
      EXPECT_EQ(lines, std::vector<std::string>{"first"});
    }
    const pid_t left = PidFrom(pidFile);
    ASSERT_GT(left, 0);
    // SIGKILL may still be on its way.
    for (int tries = 0; tries < 200 && Running(left); ++tries) {
      usleep(10000);
    }
    EXPECT_FALSE(Running(left)) << "process " << left << " outlived the limit";
  }

  char quick[] = "echo done; exit 3";
  char* const ends[] = {sh, dashC, quick, nullptr};
  int status = 0;
  EXPECT_EQ(RunProgramWith(ends, nullptr, 0, 1, status), 0);
  EXPECT_EQ(status, 3);
  std::vector<std::string> lines;
  EXPECT_EQ(VisitProgramLines(ends, collect, &lines, 1, status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(lines, std::vector<std::string>{"done"});
  std::filesystem::remove_all(dir);
}

// A program runs in a group of its own, which a terminal's Ctrl-C does not
// reach: SIGINT or SIGTERM sent to the runner goes on to the program, and
// the runner then ends by it, or, where it blocks the signal to read it
// itself (the resident mode), finds it still pending.
TEST(ProgramLimits, InterruptsPassedOnToTheProgram) {
  char pattern[] = "/tmp/corvel-interrupt-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string pidFile = dir + "/program";
  struct Case {
    const char* name;
    int signal;
    bool lines;
    bool blocked;  // the runner blocks it, as the resident mode does
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, false, false},
      {"SIGTERM", SIGTERM, false, false},
      {"Ctrl-C while its lines are read", SIGINT, true, false},
      {"SIGTERM to a resident runner", SIGTERM, false, true},
      {"SIGTERM to a resident runner reading lines", SIGTERM, true, true},
  };
  // The program says which signal ended it, and leaves a sleeper that the
  // signal must reach too.
  const std::string text =
      "sleep 1000 & echo $! > " + pidFile + "; trap 'kill $!; exit 9' INT TERM; wait";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pidFile);
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
      if (c.blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, c.signal);
        sigprocmask(SIG_BLOCK, &set, nullptr);
      }
      char sh[] = "/bin/sh";
      char dashC[] = "-c";
      std::vector<char> script(text.begin(), text.end());
      script.push_back('\0');
      char* const argv[] = {sh, dashC, script.data(), nullptr};
      int status = -1;
      const auto ignore = [](void*, const char*, std::size_t) {};
      const int error = c.lines ? VisitProgramLines(argv, ignore, nullptr, 30, status)
                                : RunProgramWith(argv, nullptr, 0, 30, status);
      sigset_t pending;
      sigpending(&pending);
      // Reached only where the signal stays blocked: it must be pending.
      _exit(error == 0 && (c.lines || status == 9) && sigismember(&pending, c.signal) == 1 ? 0 : 1);
    }
    const pid_t sleeper = PidFrom(pidFile);
    ASSERT_GT(sleeper, 0);
    ASSERT_EQ(kill(runner, c.signal), 0);
    int waitStatus = 0;
    ASSERT_EQ(waitpid(runner, &waitStatus, 0), runner);
    if (c.blocked) {
      EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == c.signal);
    }
    for (int tries = 0; tries < 200 && Running(sleeper); ++tries) {
      usleep(10000);
    }
    EXPECT_FALSE(Running(sleeper));
  }
  std::filesystem::remove_all(dir);
}

// The keeper's lock: one process holds it, a second is told which, and
// the kernel lets it go when the holder dies, even of SIGKILL.
TEST(HoldLockFile, OneHolderUntilItDies) {
  char pattern[] = "/tmp/corvel-lock-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t keeper = fork();
  ASSERT_GE(keeper, 0);
  if (keeper == 0) {
    long holder = 0;
    const char ok = HoldLockFile(dir.c_str(), "keeper.lock", holder) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  long holder = 0;
  EXPECT_EQ(HoldLockFile(dir.c_str(), "keeper.lock", holder), EWOULDBLOCK);
  EXPECT_EQ(holder, keeper);
  ASSERT_EQ(kill(keeper, SIGKILL), 0);
  ASSERT_EQ(waitpid(keeper, nullptr, 0), keeper);
  EXPECT_EQ(HoldLockFile(dir.c_str(), "keeper.lock", holder), 0);
  std::ifstream file(dir + "/keeper.lock");
  long written = 0;
  file >> written;
  EXPECT_EQ(written, getpid());
  // A link in its place is not followed.
  std::filesystem::remove(dir + "/keeper.lock");
  std::filesystem::create_symlink(dir + "/elsewhere", dir + "/keeper.lock");
  EXPECT_EQ(HoldLockFile(dir.c_str(), "keeper.lock", holder), ELOOP);
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
  close(ready[0]);
  close(ready[1]);
  std::filesystem::remove_all(dir);
}

// Where a file belongs, only a regular file is opened: anything else is
// refused by its kind before an open that could block or act.
TEST(OpenRegularFile, RefusesEveryOtherKind) {
  char pattern[] = "/tmp/corvel-kinds-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string fifo = dir + "/fifo";
  const std::string socketPath = dir + "/socket";
  const std::string file = dir + "/file";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink("loop", dir + "/loop");
  { std::ofstream(file) << "EST5EDT\n"; }
  std::filesystem::create_symlink(fifo, dir + "/to-fifo");
  // The kind and the errno value apart: neither passes for the other.
  const struct {
    std::string path;
    FileKind kind;
    int error;
    const char* text;
  } cases[] = {
      {file, FileKind::Regular, 0, nullptr},
      {fifo, FileKind::Fifo, 0, "is a FIFO, not a regular file"},
      {dir + "/to-fifo", FileKind::Fifo, 0, "is a FIFO, not a regular file"},
      {socketPath, FileKind::Socket, 0, "is a socket, not a regular file"},
      {"/dev/null", FileKind::Device, 0, "is a device, not a regular file"},
      {dir, FileKind::Regular, EISDIR, std::strerror(EISDIR)},
      {dir + "/loop", FileKind::Regular, ELOOP, std::strerror(ELOOP)},
      {dir + "/none", FileKind::Regular, ENOENT, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[64];
    std::size_t size = 0;
    const FileError got = ReadWholeFile(c.path.c_str(), buffer, sizeof buffer, size);
    EXPECT_EQ(got.kind(), c.kind);
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(static_cast<bool>(got), c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_STREQ(ErrorText(got), c.text);
    }
    EXPECT_EQ(FileKindName(got) != nullptr, c.kind != FileKind::Regular);
  }
  EXPECT_STREQ(FileKindName(FileError::NotRegular(FileKind::Fifo)), "a FIFO");
  static_assert(!std::is_convertible_v<FileError, int> && !std::is_convertible_v<int, FileError>,
                "a file's kind never passes for an errno value, nor one for a failure");
  close(listener);
  std::filesystem::remove_all(dir);
}

}  // namespace

// Every program's table serves every call, its own or as Unserved: a call
// new to a program's code never meets a null pointer on the machine.
namespace {

// The calls of a table, in order, as the words after self.
std::vector<std::uintptr_t> Calls(const Host& host) {
  static_assert(sizeof(Host) % sizeof(std::uintptr_t) == 0, "Host holds pointers only");
  std::vector<std::uintptr_t> words(sizeof(Host) / sizeof(std::uintptr_t));
  std::memcpy(words.data(), &host, sizeof(Host));
  words.erase(words.begin());  // self
  return words;
}

TEST(HostTables, NoProgramsTableHasANullCall) {
  SimHost sim;
  EventSources sources;
  const struct {
    const char* name;
    Host host;
  } tables[] = {{"corvel-tz", LinuxHost()},     {"corvel-tz's waits", LinuxHost(sources)},
                {"corvel", LinuxCorvelHost()},  {"corvel-generator", LinuxGeneratorHost()},
                {"corvel-sim", LinuxSimHost()}, {"the simulated host", sim.MakeHost()}};
  for (const auto& table : tables) {
    const std::vector<std::uintptr_t> calls = Calls(table.host);
    ASSERT_EQ(calls.size(), 36U) << "a call added to Host must be named in Completed (host.h)";
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_NE(calls[i], 0U) << table.name << ": call " << i << " of Host is null";
    }
  }
}

TEST(HostTables, AnUnservedCallFailsAsACall) {
  const Host& corvel = LinuxCorvelHost();
  EXPECT_EQ(corvel.makeLink(corvel.self, "target", "/nonexistent/link"), ENOSYS);
  EXPECT_EQ(corvel.openWaits(corvel.self), ENOSYS);
  int error = 0;
  EXPECT_EQ(corvel.waitForWake(corvel.self, error), Wake::Failed);
  EXPECT_EQ(error, ENOSYS);
  EXPECT_FALSE(corvel.exists(corvel.self, "/"));
  // A file read unserved is a failure, not a read of nothing.
  char buffer[16];
  std::size_t size = 0;
  EXPECT_EQ(corvel.readFile(corvel.self, "/etc/hostname", buffer, sizeof buffer, size),
            FileError::Errno(ENOSYS));
  const Host& sim = LinuxSimHost();
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  int status = -1;
  EXPECT_EQ(sim.run(sim.self, argv, nullptr, 0, 1, status), ENOSYS);
  EXPECT_EQ(status, -1) << "nothing ran";
}

}  // namespace

// corvel's platform on a host: every service reaches its host call, with
// the record, the refusal and the masks as the run needs them.
TEST(HostPlatform, EveryServiceThroughTheHost) {
  SimHost sim;
  sim.now = 1814529600;  // 2027-07-02 12:00:00 UTC, a Friday
  sim.nanoseconds = 370000000;
  sim.zone = -120;
  sim.environment["TZ"] = "CET-1CEST";
  sim.outputKind = OutputKind::File;
  const Host host = sim.MakeHost();
  PlatformState state;
  const Platform platform = MakeHostPlatform(host, state);

  EXPECT_STREQ(DosScanEnv(platform, "TZ"), "CET-1CEST");
  EXPECT_EQ(DosScanEnv(platform, "HOME"), nullptr);
  EXPECT_TRUE(DosIsDetached(platform));
  sim.terminal = true;
  EXPECT_FALSE(DosIsDetached(platform));
  EXPECT_EQ(DosQueryHType(platform), OutputKind::File);

  DATETIME record;
  DosGetDateTime(platform, record);
  EXPECT_EQ(record.year, 2027);
  EXPECT_EQ(record.month, 7);
  EXPECT_EQ(record.day, 2);
  EXPECT_EQ(record.hours, 14);  // local time: UTC less the zone
  EXPECT_EQ(record.minutes, 0);
  EXPECT_EQ(record.hundredths, 37);
  EXPECT_EQ(record.weekday, 5);
  EXPECT_EQ(record.timezone, -120);
  sim.readZoneError = EPERM;
  DosGetDateTime(platform, record);
  EXPECT_EQ(record.timezone, -1);  // unreadable: undefined
  EXPECT_EQ(record.hours, 12);

  record.timezone = -60;
  EXPECT_EQ(DosSetDateTime(platform, record), nullptr);
  EXPECT_EQ(sim.zoneWrites, std::vector<std::int32_t>{-60});
  sim.writeZoneError = EINVAL;
  EXPECT_STREQ(DosSetDateTime(platform, record), "out of range");
  sim.writeZoneError = EPERM;
  EXPECT_STREQ(DosSetDateTime(platform, record), std::strerror(EPERM));

  DosSetPriority(platform, Priority::TimeCritical);
  DosEnterMustComplete(platform);
  EXPECT_EQ(sim.signalsHeld, 1);
  DosExitMustComplete(platform);
  DosSetPriority(platform, Priority::Regular);
  EXPECT_EQ(sim.priorities, (std::vector<Priority>{Priority::TimeCritical, Priority::Regular}));
  EXPECT_EQ(sim.signalsHeld, 0);
  EXPECT_FALSE(sim.maskLost);

  DosWrite(platform, "report\n", 7);
  WriteStandardError(platform, "failed\n", 7);
  EXPECT_EQ(sim.output, "report\n");
  EXPECT_EQ(sim.errors, "failed\n");
  sim.outputError = EPIPE;
  DosWrite(platform, "lost\n", 5);  // dropped: the run goes on
  EXPECT_EQ(sim.output, "report\n");
}
