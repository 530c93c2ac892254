// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "host/events.h"
#include "host/files.h"
#include "host/host.h"
#include "host/io.h"
#include "host/kernel_zone.h"
#include "host/machine.h"
#include "host/process.h"

namespace {

// The functions from here to the tables fill the slots of Host. Each takes the table's self first,
// and most only pass their arguments on to the function that does the work; self matters only to
// the waits, where it points to the event sources.
ClockReading Clock(void* /*self*/) {
  // Starts at zero, so a failed clock_gettime gives second 0 and not stray memory.
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  return ClockReading{UtcTime{now.tv_sec}, now.tv_nsec};
}
const char* Environment(void* /*self*/, const char* name) {
  return EnvironmentValue(name);
}
int ReadZone(void* /*self*/, std::int32_t& minutesWest) {
  return ReadKernelZone(minutesWest);
}
int WriteZone(void* /*self*/, std::int32_t minutesWest) {
  return WriteKernelZone(minutesWest);
}
bool Exists(void* /*self*/, const char* path) {
  return PathExists(path);
}
bool Present(void* /*self*/, const char* path) {
  return PathPresent(path);
}
bool IsExecutable(void* /*self*/, const char* path) {
  return IsExecutableFile(path);
}
FileError ReadFile(void* /*self*/, const char* path, char* buffer, std::size_t capacity,
                   std::size_t& size) {
  return ReadWholeFile(path, buffer, capacity, size);
}
int Modified(void* /*self*/, const char* path, UtcTime& at) {
  // ModifiedAt writes straight into at.seconds, and leaves it as it was when it fails.
  return ModifiedAt(path, at.seconds);
}
FileError FileLines(void* /*self*/, const char* path, LineVisitor visit, void* context) {
  return VisitFileLines(path, visit, context);
}
int ProgramLines(void* /*self*/, char* const* argv, LineVisitor visit, void* context,
                 int limitSeconds, int& status) {
  return VisitProgramLines(argv, visit, context, limitSeconds, status);
}
bool Find(void* /*self*/, const char* name, char* buffer, std::size_t capacity) {
  return FindProgram(name, buffer, capacity);
}
int Processes(void* /*self*/, ProcessVisitor visit, void* context) {
  // The directory is a parameter of VisitProcesses; on the machine it is the kernel's own process
  // table.
  return VisitProcesses("/proc", visit, context);
}
long Pid(void* /*self*/) {
  return ProcessId();
}
bool Root(void* /*self*/) {
  return IsRoot();
}
int MakeDir(void* /*self*/, const char* path) {
  return MakeDirectory(path);
}
int Link(void* /*self*/, const char* target, const char* path) {
  return MakeLink(target, path);
}
int ReadLink(void* /*self*/, const char* path, char* buffer, std::size_t capacity) {
  return ReadLinkTarget(path, buffer, capacity);
}
int WriteFile(void* /*self*/, const char* directory, const char* name, const char* bytes,
              std::size_t count) {
  return WriteWholeFile(directory, name, bytes, count);
}
int ListHooks(void* /*self*/, const char* directory, HookNames& names) {
  return ListHookNames(directory, names);
}
int Run(void* /*self*/, char* const* argv, const char* const* assignments, std::size_t count,
        int limitSeconds, int& status) {
  return RunProgramWith(argv, assignments, count, limitSeconds, status);
}
// The cast holds because self is either null or the address LinuxHost(sources) stored. Callers
// test for null before they use the result.
EventSources* Sources(void* self) {
  return static_cast<EventSources*>(self);
}
int OpenWaits(void* self) {
  // A table without sources has no descriptors to wait on, hence EBADF, the same answer as from
  // Watch, Arm and WaitWake.
  return self != nullptr ? OpenEventSources(*Sources(self)) : EBADF;
}
void CloseWaits(void* self) {
  // Without sources nothing was opened, so there is nothing to close.
  if (self != nullptr) {
    CloseEventSources(*Sources(self));
  }
}
Wake WaitWake(void* self, int& error) {
  if (self == nullptr) {
    // error must be set here, since Wake::Failed carries its reason there.
    error = EBADF;
    return Wake::Failed;
  }
  return WaitForWake(*Sources(self), error);
}
void Settle(void* self) {
  if (self != nullptr) {
    SettleFiles(*Sources(self));
  }
}
// No controlling terminal: detached, whatever descriptor 1 is. As a system
// call straight, as the calls below are.
bool Terminal(void* /*self*/) {
  // /dev/tty names the caller's controlling terminal and cannot be opened without one, so the open
  // is itself the test. The path is absolute, so AT_FDCWD plays no part; O_NOCTTY keeps the test
  // from changing what it asks about.
  const long fd = syscall(SYS_openat, AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The descriptor served only as the answer, and a caller may ask again.
  syscall(SYS_close, fd);
  return true;
}
// corvel's process calls are made as system calls straight: each C
// library function a program imports costs every start its binding (some
// 750 instructions under -z now), and these wrappers add nothing to a
// process of one thread. Best effort: without the right, the section
// still runs.
void Scheduling(void* /*self*/, Priority priority) {
  // Zeroed because SCHED_OTHER accepts no priority but 0; the branch for TimeCritical sets its
  // own.
  struct sched_param param {};
  if (priority == Priority::TimeCritical) {
    // The kernel is asked for the top of its SCHED_FIFO range, so no number is fixed here. In the
    // next call, 0 stands for the calling thread.
    param.sched_priority = static_cast<int>(syscall(SYS_sched_get_priority_max, SCHED_FIFO));
    syscall(SYS_sched_setscheduler, 0, SCHED_FIFO, &param);
  } else {
    // Regular means the ordinary policy and, with the next call, nice value 0: fixed values, not
    // whatever the process had before TimeCritical. A process started with another nice value does
    // not get it back here.
    syscall(SYS_sched_setscheduler, 0, SCHED_OTHER, &param);
    syscall(SYS_setpriority, PRIO_PROCESS, 0, 0);
  }
}
// The kernel's mask is _NSIG bits (64, or 128 on MIPS), the first bytes of
// SignalMask.
void HoldSignals(void* /*self*/, SignalMask& saved) {
  static_assert(_NSIG / 8 <= sizeof(SignalMask), "the kernel's signal mask fits in SignalMask");
  // Two words hold 128 bits, enough for the larger mask. Where _NSIG is 64, the size passed below
  // is 8 and the kernel reads the first word alone.
  const std::uint64_t all[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
  static_assert(_NSIG / 8 <= sizeof all, "every signal held");
  // SIG_BLOCK adds to the signals already held, and the mask from before goes to saved. The last
  // argument must be the kernel's own mask size in bytes, not sizeof(SignalMask), or the call is
  // refused with EINVAL. SIGKILL and SIGSTOP cannot be held back, and the kernel leaves them out
  // silently.
  syscall(SYS_rt_sigprocmask, SIG_BLOCK, all, saved.words, _NSIG / 8);
}
void ReleaseSignals(void* /*self*/, const SignalMask& saved) {
  // SIG_SETMASK puts the whole mask back, so a signal that was held before HoldSignals stays held.
  // saved must come from HoldSignals: a fresh SignalMask is all zeros and would let every signal
  // through.
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, saved.words, nullptr, _NSIG / 8);
}
OutputKind OutputIs(void* /*self*/) {
  struct stat st;
  // A failed fstat, as when descriptor 1 is closed, falls through to Stream, the kind whose bytes
  // are not collected.
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    return OutputKind::File;
  }
  return OutputKind::Stream;
}
int Output(void* /*self*/, const char* bytes, std::size_t count) {
  return WriteStandardOutput(bytes, count);
}
int Errors(void* /*self*/, const char* bytes, std::size_t count) {
  return WriteAll(STDERR_FILENO, bytes, count);
}
int Watch(void* self, const char* const* paths, std::size_t count) {
  // The sources must have been opened through OpenWaits first; without any, the answer is EBADF.
  return self != nullptr ? WatchPaths(*Sources(self), paths, count) : EBADF;
}
int Arm(void* self, UtcTime at) {
  // Only whole seconds reach the timer: UtcTime is handed on as its seconds.
  return self != nullptr ? ArmTimer(*Sources(self), at.seconds) : EBADF;
}
int Lock(void* /*self*/, const char* directory, const char* name, long& holder) {
  return HoldLockFile(directory, name, holder);
}
void SayLine(void* /*self*/, Level level, const char* subject, const char* what,
             const char* detail) {
  Say(level, subject, what, detail);
}

// Four tables, each with the calls of its programs alone, so that a
// program links only those: a call a program never makes answers as
// Unserved does (host.h).
constexpr Host kLinuxHost = Completed({.self = nullptr,
                                       .readClock = Clock,
                                       .readZone = ReadZone,
                                       .writeZone = WriteZone,
                                       .exists = Exists,
                                       .present = Present,
                                       .isExecutable = IsExecutable,
                                       .readFile = ReadFile,
                                       .modifiedAt = Modified,
                                       .visitFileLines = FileLines,
                                       .readLink = ReadLink,
                                       .writeFile = WriteFile,
                                       .makeDirectory = MakeDir,
                                       .listHooks = ListHooks,
                                       .run = Run,
                                       .visitProgramLines = ProgramLines,
                                       .findProgram = Find,
                                       .visitProcesses = Processes,
                                       .processId = Pid,
                                       .isRoot = Root,
                                       .openWaits = OpenWaits,
                                       .closeWaits = CloseWaits,
                                       .watchPaths = Watch,
                                       .armTimer = Arm,
                                       .waitForWake = WaitWake,
                                       .settleFiles = Settle,
                                       .holdLock = Lock,
                                       .environment = Environment,
                                       .writeOutput = Output,
                                       .writeErrors = Errors,
                                       .say = SayLine});

// The one table of the four that serves makeLink. Calls it leaves out still answer: run gives
// ENOSYS and isExecutable gives false. The initialisers must follow the order of Host's fields, as
// C++ requires, so a new call goes in at its field's place.
constexpr Host kGeneratorHost = Completed({.self = nullptr,
                                           .readClock = Clock,
                                           .exists = Exists,
                                           .readFile = ReadFile,
                                           .readLink = ReadLink,
                                           .writeFile = WriteFile,
                                           .makeDirectory = MakeDir,
                                           .makeLink = Link,
                                           .environment = Environment,
                                           .writeOutput = Output,
                                           .writeErrors = Errors,
                                           .say = SayLine});

// corvel's platform: the clock, the zone, the environment and the process.
constexpr Host kCorvelHost = Completed({.self = nullptr,
                                        .readClock = Clock,
                                        .readZone = ReadZone,
                                        .writeZone = WriteZone,
                                        .environment = Environment,
                                        .hasTerminal = Terminal,
                                        .setPriority = Scheduling,
                                        .holdSignals = HoldSignals,
                                        .releaseSignals = ReleaseSignals,
                                        .outputKind = OutputIs,
                                        .writeOutput = Output,
                                        .writeErrors = Errors});

// Neither the clock nor any file call is served here: readFile answers ENOSYS, and exists answers
// false whatever the path.
constexpr Host kSimHost = Completed({.self = nullptr,
                                     .environment = Environment,
                                     .writeOutput = Output,
                                     .writeErrors = Errors,
                                     .say = SayLine});

}  // namespace

const Host& LinuxSimHost() {
  return kSimHost;
}

void IgnoreClosedPipes() {
  (void)signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE
}

const Host& LinuxCorvelHost() {
  return kCorvelHost;
}

const Host& LinuxHost() {
  // self is null in this shared constant, so its waits answer EBADF while its other calls work in
  // full.
  return kLinuxHost;
}

const Host& LinuxGeneratorHost() {
  return kGeneratorHost;
}

Host LinuxHost(EventSources& sources) {
  // A copy, because kLinuxHost is constant and shared with LinuxHost(): only this one gets the
  // sources.
  Host host = kLinuxHost;
  // Only the address is kept, so sources must outlive the returned table and its copies. They are
  // not opened here: that is left to openWaits.
  host.self = &sources;
  return host;
}
