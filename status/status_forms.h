// SPDX-License-Identifier: MIT
// The status report in each of its forms: the text for people (--status),
// and for programs to read, one JSON object (--status
// --json), a monitoring plugin's line and status (--check), a textfile for
// Prometheus's node exporter (--status --prometheus). Made from the same
// report as the text, in fixed buffers.
#pragma once

#include "base/text.h"
#include "status/status_command.h"

struct Host;

// The JSON schema's number, which changes only when a key changes meaning
// or goes.
inline constexpr int kStatusSchemaVersion = 1;

enum class StatusForm { Text, Json, Prometheus, Check };

// The report in the form: whole, or overflow set.
void FormatStatusJson(const StatusReport& report, Text& out);
void FormatStatusPrometheus(const StatusReport& report, Text& out);
// The check's line; its exit status is CheckExit's.
void FormatStatusCheck(const StatusReport& report, Text& out);
// OK, WARNING, CRITICAL or UNKNOWN: 0 to 3.
int CheckExit(const StatusReport& report);

// The whole command in the form: collected, written, and its exit status
// (StatusExit's, or CheckExit's for the check).
int RunStatusForm(const Host& host, const char* argument, const char* posix, StatusForm form);
inline int RunStatus(const Host& host, const char* argument, const char* posix) {
  return RunStatusForm(host, argument, posix, StatusForm::Text);
}
