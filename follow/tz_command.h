// SPDX-License-Identifier: MIT
// corvel-tz's work: its options read into a request, and each mode run
// over the zone source (print the value for good, for the year or for the
// moment; follow it with --exec; set it with --set).
#pragma once

struct Host;

#include <cstdint>

#include "calendar/civil.h"
#include "follow/tz_exits.h"

inline constexpr char kTzUsage[] =
    "usage: corvel-tz [--year[=WHEN] | --at[=WHEN]] [NAME | PATH]\n"
    "       corvel-tz [NAME | PATH] --exec PROGRAM [ARGUMENT...]\n"
    "       corvel-tz [NAME | PATH] --watch PROGRAM [ARGUMENT...]\n"
    "       corvel-tz --set [NAME | PATH]\n"
    "       corvel-tz --status [--json | --prometheus] [NAME | PATH]\n"
    "       corvel-tz --check [NAME | PATH]\n"
    "       corvel-tz [--year[=WHEN] | --at[=WHEN]] --posix VALUE\n"
    "       corvel-tz -h | --help | --version\n";
inline constexpr char kTzHelp[] =
    "Prints the TZ value for corvel of a zone of the time-zone database: the\n"
    "system's zone (/etc/localtime) without an argument, a zone by name such as\n"
    "Europe/Berlin (under $TZDIR or /usr/share/zoneinfo), or a TZif file by path.\n"
    "  --year[=WHEN]  a value exact for the local year that contains WHEN: a year\n"
    "                 (2027), YYYY-MM-DD[THH:MM[:SS]] in UTC, or @SECONDS since\n"
    "                 1970; default now\n"
    "  --at[=WHEN]    the value follow mode uses at WHEN (same forms; default now):\n"
    "                 for good, else for the year, else until the next change\n"
    "  --exec PROGRAM run PROGRAM, an absolute path, with TZ set to the zone's value\n"
    "                 now (as --at). Without a zone, a TZ set in the environment is\n"
    "                 passed on instead\n"
    "  --watch PROGRAM as --exec, and stay: act again at each change of offset,\n"
    "                 step of the clock and change of the zone's files (without\n"
    "                 NAME or PATH: /etc/TZ where it exists, else /etc/localtime)\n"
    "  --set          set the kernel zone of this moment without running corvel\n"
    "                 (early boot); needs the right to set the clock's zone\n"
    "  --status       whether the kernel zone is right now, what keeps it so, and\n"
    "                 this machine's readers of it (FAT mounts, firewall rules,\n"
    "                 a hardware clock in local time); any user may ask\n"
    "  --json         with --status: the report as one JSON object\n"
    "  --prometheus   with --status: the report as a node exporter textfile\n"
    "  --check        the report as a monitoring plugin's line and status\n"
    "  --posix VALUE  convert a POSIX TZ value (CET-1CEST,M3.5.0,M10.5.0/3), as a\n"
    "                 file holding one such line (OpenWrt's /etc/TZ) is\n"
    "Exit status:\n"
    "  0    the value printed\n"
    "  1    not expressible, or beyond the kernel's 15 hours\n"
    "  2    bad argument, WHEN or file\n"
    "  64   usage\n"
    "  74   output failed\n"
    " with --exec:\n"
    "  N    the program's\n"
    "  2    no value, nothing run\n"
    "  126  cannot run it\n"
    "  127  no such program\n"
    " with --watch:\n"
    "  0    stopped\n"
    "  1    cannot wait\n"
    "  3    another keeper runs\n"
    " with --set:\n"
    "  0    set, or right\n"
    "  1    not set\n"
    "  2    no value\n"
    " with --status:\n"
    "  0    right\n"
    "  1    wrong\n"
    "  2    cannot tell\n"
    " with --check:\n"
    "  0    OK\n"
    "  1    WARNING\n"
    "  2    CRITICAL\n"
    "  3    UNKNOWN\n";

enum class TzMode {
  Help,
  Version,
  ForGood,
  Year,
  At,
  Exec,
  Watch,
  Set,
  Status,
  StatusJson,
  StatusPrometheus,
  Check
};

struct TzRequest {
  TzMode mode = TzMode::ForGood;
  const char* argument = nullptr;  // NAME or PATH
  const char* posix = nullptr;     // --posix VALUE
  UtcTime when;                    // --year=WHEN, --at=WHEN
  bool whenGiven = false;
  char** program = nullptr;  // --exec, --watch: the program and its arguments
};

// Reads the command line. 0, or the status of the failure or usage line
// that it said through the host.
int ParseTzArguments(const Host& host, int argc, char** argv, TzRequest& request);

// @SECONDS, YYYY-MM-DD[(T| )HH:MM[:SS]][Z] in UTC, or a bare year YYYY,
// which stands for its middle: inside the local year in every zone.
bool ParseWhen(const char* text, UtcTime& when);

// Runs the request's mode: the process's exit status.
int RunTzRequest(const Host& host, const TzRequest& request);
