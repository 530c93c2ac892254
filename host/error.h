// SPDX-License-Identifier: MIT
// The failures of the host's services: an errno value, or one of the named
// faults below that no errno value says. Every room below the programs
// passes them on as they are; only the programs turn them into statuses.
#pragma once

// A path that leads to something other than a regular file, which is
// never opened for reading (a FIFO would block the open for ever, a device
// could do anything).
inline constexpr int kIsFifo = -1;
inline constexpr int kIsSocket = -2;
inline constexpr int kIsDevice = -3;

// "a FIFO", "a socket", "a device" for those; nullptr for an errno value.
const char* FileKindName(int error);
// "is a FIFO, not a regular file" and the like; nullptr for an errno value.
const char* FileKindText(int error);

// The text of any failure: the system's for an errno value.
const char* ErrorText(int error);
