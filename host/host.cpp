// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <cstring>

#include "host/error.h"

void HostSayUsage(const Host& host, const char* usage, const char* what, const char* argument) {
  HostFail(host, argument, what);
  (void)host.writeErrors(host.self, usage, std::strlen(usage));
}

namespace {

int HostPrint(const Host& host, const char* text, std::size_t count) {
  if (const int error = host.writeOutput(host.self, text, count); error != 0) {
    return HostFailWith(host, kExitOutputFailed, "standard output", "write error",
                        ErrorText(error));
  }
  return kExitOk;
}

}  // namespace

int HostPrintHelp(const Host& host, const char* usage, const char* help) {
  if (const int status = HostPrint(host, usage, std::strlen(usage)); status != kExitOk) {
    return status;
  }
  return HostPrint(host, help, std::strlen(help));
}

int HostPrintVersion(const Host& host) {
  char buffer[64];
  Text line = MakeText(buffer);
  Append(line, ProgramName());
  Append(line, ' ');
  Append(line, ProgramVersion());
  Append(line, '\n');
  return HostPrint(host, line.data, line.size);
}
