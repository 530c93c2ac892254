// SPDX-License-Identifier: MIT
// The failures of the host's services: an errno value; and, for a file
// read, a FileError, which is an errno value or what the path is when it is
// no regular file (no errno value says that). Every room below the
// programs passes them on as they are; only the programs turn them into
// lines and statuses.
#pragma once

#include <cstdint>

// What a path is. Only a regular file is opened for reading: a FIFO would
// block the open for ever, a device could do anything.
enum class FileKind : std::uint8_t { Regular, Fifo, Socket, Device };

// Why a file was not read: an errno value, or its kind. Its own type, so
// that a kind never passes for an errno value.
class FileError {
 public:
  constexpr FileError() = default;
  static constexpr FileError Errno(int error) { return FileError(error); }
  static constexpr FileError NotRegular(FileKind kind) {
    return FileError(-static_cast<int>(kind));
  }
  // The errno value; 0 when read, or when the path is no regular file.
  constexpr int error() const { return code_ > 0 ? code_ : 0; }
  // FileKind::Regular unless the path is something else.
  constexpr FileKind kind() const {
    return code_ < 0 ? static_cast<FileKind>(-code_) : FileKind::Regular;
  }
  // True when the file was not read.
  constexpr explicit operator bool() const { return code_ != 0; }
  friend constexpr bool operator==(FileError, FileError) = default;

 private:
  constexpr explicit FileError(int code) : code_(code) {}
  int code_ = 0;  // an errno value; a kind negated
};

// "a FIFO", "a socket", "a device" for a path of that kind; nullptr for an
// errno value.
const char* FileKindName(FileError error);
// "is a FIFO, not a regular file" and the like; nullptr for an errno value.
const char* FileKindText(FileError error);

// The text of any failure: the system's for an errno value.
const char* ErrorText(int error);
const char* ErrorText(FileError error);
