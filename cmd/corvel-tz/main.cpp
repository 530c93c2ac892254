// SPDX-License-Identifier: MIT
// corvel-tz: prints the TZ value, in corvel's grammar, for a zone of the
// system's time-zone database, or refuses with the reason; or runs corvel
// with the value for the system's zone as it stands (follow mode); or sets
// the kernel zone itself (early boot); or says whether the kernel zone is
// right and who reads it (--status, also as JSON, a Prometheus file or a
// monitoring check). See corvel-tz(1).
#include "follow/tz_command.h"
#include "host/diagnostics.h"
#include "host/host.h"
#include "status/status_command.h"
#include "status/status_forms.h"

int main(int argc, char** argv) {
  SetProgramName("corvel-tz");
  // The resident mode's event sources, opened by its waits.
  EventSources sources;
  const Host host = LinuxHost(sources);
  TzRequest request;
  if (const int status = ParseTzArguments(host, argc, argv, request); status != 0) {
    return status;
  }
  switch (request.mode) {
    case TzMode::Help:
      return HostPrintHelp(host, kTzUsage, kTzHelp) ? kExitOk : kExitOutputFailed;
    case TzMode::Version:
      return HostPrintVersion(host) ? kExitOk : kExitOutputFailed;
    case TzMode::Status:
      return RunStatusForm(host, request.argument, request.posix, StatusForm::Text);
    case TzMode::StatusJson:
      return RunStatusForm(host, request.argument, request.posix, StatusForm::Json);
    case TzMode::StatusPrometheus:
      return RunStatusForm(host, request.argument, request.posix, StatusForm::Prometheus);
    case TzMode::Check:
      return RunStatusForm(host, request.argument, request.posix, StatusForm::Check);
    case TzMode::Watch:
      // A resident process: its lines go to the system log.
      UseSystemLog(kSystemLog);
      return RunTzRequest(host, request);
    default:
      return RunTzRequest(host, request);
  }
}
