// SPDX-License-Identifier: MIT
#include "host/error.h"

#include <string.h>

namespace {

// Each kind that is no regular file: its name, and the failure's text.
struct FileKind {
  int error;
  const char* name;
  const char* text;
};
constexpr FileKind kFileKinds[] = {
    {kIsFifo, "a FIFO", "is a FIFO, not a regular file"},
    {kIsSocket, "a socket", "is a socket, not a regular file"},
    {kIsDevice, "a device", "is a device, not a regular file"},
};

const FileKind* FindKind(int error) {
  for (const FileKind& kind : kFileKinds) {
    if (kind.error == error) {
      return &kind;
    }
  }
  return nullptr;
}

}  // namespace

const char* FileKindName(int error) {
  const FileKind* kind = FindKind(error);
  return kind != nullptr ? kind->name : nullptr;
}

const char* FileKindText(int error) {
  const FileKind* kind = FindKind(error);
  return kind != nullptr ? kind->text : nullptr;
}

const char* ErrorText(int error) {
  const char* kind = FileKindText(error);
  return kind != nullptr ? kind : strerror(error);
}
