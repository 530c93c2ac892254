// SPDX-License-Identifier: MIT
#include "host/error.h"

#include <string.h>

namespace {

// Each kind that is no regular file: its name, and the failure's text.
struct KindWords {
  FileKind kind;
  const char* name;
  const char* text;
};
constexpr KindWords kKindWords[] = {
    {FileKind::Fifo, "a FIFO", "is a FIFO, not a regular file"},
    {FileKind::Socket, "a socket", "is a socket, not a regular file"},
    {FileKind::Device, "a device", "is a device, not a regular file"},
};

// A linear search by kind; an errno value and a success both report FileKind::Regular, which has
// no row, so they yield nullptr.
const KindWords* FindKind(FileError error) {
  for (const KindWords& words : kKindWords) {
    if (words.kind == error.kind()) {
      return &words;
    }
  }
  return nullptr;
}

}  // namespace

const char* FileKindName(FileError error) {
  const KindWords* words = FindKind(error);
  return words != nullptr ? words->name : nullptr;
}

const char* FileKindText(FileError error) {
  const KindWords* words = FindKind(error);
  return words != nullptr ? words->text : nullptr;
}

const char* ErrorText(int error) {
  return strerror(error);
}

const char* ErrorText(FileError error) {
  const char* kind = FileKindText(error);
  // The table has to be asked first: for a kind, error() gives 0, and strerror(0) would describe a
  // success. A FIFO thus gives its row's text, and ENOENT goes on to strerror.
  return kind != nullptr ? kind : ErrorText(error.error());
}
