// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <cstring>

#include "host/error.h"

// Builds the programs' usage, help and version messages and sends them through the Host table's
// calls, never straight to a descriptor; help and version share one print step that reports a
// failed write.
void HostSayUsage(const Host& host, const char* usage, const char* what, const char* argument) {
  HostFail(host, argument, what);
  (void)host.writeErrors(host.self, usage, std::strlen(usage));
}

namespace {

bool HostPrint(const Host& host, const char* text, std::size_t count) {
  if (const int error = host.writeOutput(host.self, text, count); error != 0) {
    HostFail(host, "standard output", "write error", ErrorText(error));
    return false;
  }
  return true;
}

}  // namespace

bool HostPrintHelp(const Host& host, const char* usage, const char* help) {
  // When the usage lines fail, the help is not tried, so the failure is said once.
  return HostPrint(host, usage, std::strlen(usage)) && HostPrint(host, help, std::strlen(help));
}

bool HostPrintVersion(const Host& host) {
  char buffer[64];
  Text line = MakeText(buffer);
  Append(line, ProgramName());
  Append(line, ' ');
  Append(line, ProgramVersion());
  Append(line, '\n');
  return HostPrint(host, line.data, line.size);
}
