// SPDX-License-Identifier: MIT
// A simulated host in memory, for the launcher and what else takes a Host:
// a clock that stands still, a kernel zone, the paths that exist, the
// programs and what each does when run, and a record of every write, run
// and line. Nothing here touches this machine.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

struct SimProgram {
  int error = 0;          // it cannot be run (an errno value; ETIMEDOUT: it hangs)
  int status = 0;         // its exit status
  bool setsZone = false;  // it sets the kernel zone to zone, as corvel does
  std::int32_t zone = 0;
  std::vector<std::string> output = {};  // the lines it prints
};

struct SimExec {
  std::vector<std::string> argv;
  std::vector<std::string> assignments;
};

// One wake of the resident mode's wait; the clock then reads at (when set).
struct SimWake {
  Wake wake = Wake::Stop;
  std::int64_t at = -1;
  int error = 0;  // for Wake::Failed
};

struct SimHost {
  std::int64_t now = 0;
  long nanoseconds = 0;
  std::map<std::string, std::string> environment;
  std::int32_t zone = 0;
  int readZoneError = 0;              // every read of the zone fails so
  int writeZoneError = 0;             // every write of the zone is refused so
  int writeFileError = 0;             // every file written fails so
  std::set<std::string> paths;        // what exists, files and directories
  std::set<std::string> executables;  // of those, the programs one may run
  std::map<std::string, std::string> links;
  std::map<std::string, std::string> contents;   // what a read of a file finds
  std::set<std::string> unmakable;               // directories that cannot be made (EACCES)
  std::map<std::string, FileKind> kinds;         // paths that are no regular file
  std::map<std::string, int> unreadable;         // files a read of fails so (EACCES)
  std::map<std::string, std::int64_t> modified;  // each file's last change (else 0)
  // Each hook directory's names, as the directory gives them.
  std::map<std::string, std::vector<std::string>> directories;
  std::map<std::string, SimProgram> programs;
  std::map<std::string, std::string> onPath;  // a program's name: where PATH finds it
  // The processes running: each one's arguments, NUL after each.
  std::map<long, std::string> processes;
  long pid = 1000;
  bool root = true;
  int openWaitsError = 0;  // the waits cannot be opened
  // Each wait's wake in turn; when none is left, Wake::Stop.
  std::vector<SimWake> wakes;
  // Each arm of the timer's answer in turn (ECANCELED: the clock stepped);
  // when none is left, 0.
  std::vector<int> armErrors;
  int outputError = 0;    // standard output fails so
  bool terminal = false;  // a controlling terminal: a run by hand
  OutputKind outputKind = OutputKind::Stream;
  // Another process that holds the lock of directory/name (a keeper), by
  // path; a lock taken here joins them.
  std::map<std::string, long> locks;

  // What happened.
  std::vector<std::int32_t> zoneWrites;
  std::map<std::string, std::string> files;  // directory/name: the bytes written (read back too)
  std::map<std::string, std::string> madeLinks;  // path: target
  std::vector<std::string> watched;              // the paths watched last
  std::vector<std::int64_t> armedAt;             // each instant the timer was armed for
  int waitsOpen = 0;                             // opened less closed
  int settles = 0;                               // quiets waited for after a change
  std::string output;                            // standard output
  std::string errors;                            // standard error, but for log lines
  std::vector<SimExec> runs;
  std::vector<std::string> lines;    // each as the log would have it, without its level
  std::vector<Priority> priorities;  // each scheduling asked for, in turn
  int signalsHeld = 0;               // holds less releases
  bool maskLost = false;             // a release put back another mask than its hold's

  Host MakeHost();
};
