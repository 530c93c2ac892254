// The file, clock and error-stream services of the helper programs
// (corvel-generator, corvel-tz). Each reports a failure as an errno value.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the whole file into buffer. 0 on success; EFBIG when it does not fit.
int ReadWholeFile(const char* path, char* buffer, std::size_t capacity, std::size_t& size);

// True when something exists at path.
bool PathExists(const char* path);

// Creates the directory (mode 0755) unless it exists already.
int MakeDirectory(const char* path);

// Writes the file (mode 0644) under a temporary name in the same directory
// and renames it into place, so that no reader ever sees half of it.
int WriteWholeFile(const char* directory, const char* name, const char* bytes, std::size_t count);

// Seconds since 1970-01-01 UTC.
std::int64_t NowUtcSeconds();

// Writes the text and a line end on standard error.
void WriteErrorLine(const char* text);
// Writes "program: subject: what[: detail]" as one line on standard error;
// an overlong subject is cut.
void WriteFailure(const char* program, const char* subject, const char* what,
                  const char* detail = nullptr);
// Writes "<priority>program[pid]: text" to the kernel log (/dev/kmsg), where
// the journal picks it up, as systemd's own generators log. 0, or an errno.
int WriteKernelLogLine(int priority, const char* program, const char* text);
inline constexpr int kKernelLogWarning = 3 * 8 + 4;  // LOG_DAEMON | LOG_WARNING
inline constexpr int kKernelLogNotice = 3 * 8 + 5;   // LOG_DAEMON | LOG_NOTICE
// The failure line of WriteFailure, to the kernel log at warning level.
int LogFailureToKernel(const char* program, const char* subject, const char* what,
                       const char* detail = nullptr);
// Writes the text as it is on standard error.
void WriteErrorText(const char* text, std::size_t count);
// Writes the text as it is on standard output. 0 on success.
int WriteStandardOutput(const char* text, std::size_t count);

// True when standard error is the journal's stream: the device and inode
// that systemd names in JOURNAL_STREAM, which a redirection would change.
// Only then does the journal read a "<N>" prefix as the line's priority.
bool StandardErrorIsJournal();

// The value of an environment variable, or nullptr when it is undefined.
const char* EnvironmentValue(const char* name);

const char* ErrorText(int error);
