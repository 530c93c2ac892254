// SPDX-License-Identifier: MIT
#include "host/exit_status.h"

#include <cstring>

// Builds the exit status table as text and prints it after the usage and the help. A heading is
// written whenever a row's mode differs from the row before, so rows of one mode must stand
// together.
void AppendExitStatuses(Text& text, ExitStatuses table) {
  Append(text, "Exit status:\n");
  const char* mode = "";
  for (std::size_t i = 0; i < table.count; ++i) {
    const ExitStatus& row = table.rows[i];
    if (std::strcmp(row.mode, mode) != 0) {
      mode = row.mode;
      Append(text, " with ");
      Append(text, mode);
      Append(text, ":\n");
    }
    Append(text, "  ");
    if (row.status < 0) {
      Append(text, "N");
    } else {
      AppendSigned(text, row.status);
    }
    // Number and padding fill five columns, so the meanings line up: 5 takes four spaces, 75 three
    // and 100 two.
    Append(text, row.status >= 100 ? "  " : row.status >= 10 ? "   " : "    ");
    Append(text, row.meaning);
    Append(text, '\n');
  }
}

int PrintHelp(const char* usage, const char* help, ExitStatuses statuses) {
  // The first part that fails to print ends the help with its status.
  if (const int status = PrintText(usage, std::strlen(usage), kExitOutputFailed);
      status != kExitOk) {
    return status;
  }
  if (const int status = PrintText(help, std::strlen(help), kExitOutputFailed); status != kExitOk) {
    return status;
  }
  char buffer[2048];
  Text text = MakeText(buffer);
  AppendExitStatuses(text, statuses);
  return PrintText(text.data, text.size, kExitOutputFailed);
}
