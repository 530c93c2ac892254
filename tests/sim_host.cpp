// SPDX-License-Identifier: MIT
#include "tests/sim_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "host/files.h"

namespace {

// Answers a Host's operations from the fields of one SimHost, so that the code under test needs no
// real clock, kernel zone, files or processes. MakeHost stores the SimHost's address in self
// beside a function from here for each operation, and Of casts self back on a call. Some fields
// are set by a test and decide the answers; others record what was asked. File reads go through
// Resolve to follow links, and ProgramLines goes through Run so that its runs are recorded too.
// The SimHost must outlive its Host and stay where it is.
SimHost& Of(void* self) {
  return *static_cast<SimHost*>(self);
}

ClockReading Clock(void* self) {
  return ClockReading{UtcTime{Of(self).now}, Of(self).nanoseconds};
}

// The pointer leads into the map's own string, so it holds until that entry is changed or erased.
// An unset name gives nullptr; one set to nothing gives an empty string.
const char* Environment(void* self, const char* name) {
  const auto found = Of(self).environment.find(name);
  return found != Of(self).environment.end() ? found->second.c_str() : nullptr;
}

// A failed read gives 0 minutes, not the zone the sim holds, so a caller that ignores the error
// cannot get the right zone by luck.
int ReadZone(void* self, std::int32_t& minutesWest) {
  minutesWest = Of(self).readZoneError != 0 ? 0 : Of(self).zone;
  return Of(self).readZoneError;
}

int WriteZone(void* self, std::int32_t minutesWest) {
  SimHost& sim = Of(self);
  // A refused write returns before the record, so zoneWrites lists just the writes that took
  // effect.
  if (sim.writeZoneError != 0) {
    return sim.writeZoneError;
  }
  sim.zoneWrites.push_back(minutesWest);
  sim.zone = minutesWest;
  return 0;
}

// A link's target, NUL-terminated; EINVAL for any path that is no link.
int LinkTarget(void* self, const char* path, char* buffer, std::size_t capacity) {
  const auto link = Of(self).links.find(path);
  if (link == Of(self).links.end()) {
    return EINVAL;
  }
  // The NUL needs a byte of its own: a target of 8 characters is refused at capacity 8 and fits at
  // 9.
  if (link->second.size() >= capacity) {
    return ENAMETOOLONG;
  }
  std::memcpy(buffer, link->second.c_str(), link->second.size() + 1);
  return 0;
}

struct Hops {
  std::string last;
  // Still true after the walk when the last path visited had a target, which Resolve reports as a
  // loop.
  bool lastIsLink = false;
};

// Overwrites the hop before, so after the walk the context holds the last one. A null target marks
// a path that is no link.
bool TakeHop(void* context, const char* path, const char* target) {
  auto& hops = *static_cast<Hops*>(context);
  hops.last = path;
  hops.lastIsLink = target != nullptr;
  return true;
}

// Where a path leads, link after link, as the host's own FollowLinks
// follows them; loop when the chain still holds a link at its limit.
std::string Resolve(const SimHost& sim, const std::string& path, bool& loop) {
  Hops hops;
  FollowLinks(path.c_str(), TakeHop, &hops, LinkTarget,
              const_cast<SimHost*>(&sim));  // read only: LinkTarget writes nothing
  loop = hops.lastIsLink;
  return hops.last;
}

// Judges the place the links lead to. A file given in contents alone exists without an entry in
// paths, and a link whose target is in neither does not exist.
bool Exists(void* self, const char* path) {
  bool loop = false;
  const std::string at = Resolve(Of(self), path, loop);
  return !loop && (Of(self).paths.contains(at) || Of(self).contents.contains(at));
}

// Differs from Exists in a loop: a link to itself is present, though it leads to nothing that
// exists.
bool Present(void* self, const char* path) {
  bool loop = false;
  const std::string at = Resolve(Of(self), path, loop);
  return loop || Exists(self, path);
}

bool IsExecutable(void* self, const char* path) {
  return Of(self).executables.contains(path);
}

int ReadLink(void* self, const char* path, char* buffer, std::size_t capacity) {
  const int error = LinkTarget(self, path, buffer, capacity);
  // LinkTarget gives EINVAL for whatever is no link; where nothing exists at the path either, that
  // becomes ENOENT, as readlink tells the two apart.
  return error == EINVAL && !Exists(self, path) ? ENOENT : error;
}

// The order of the checks decides which error a path with several entries gives: a loop first,
// then its kind, then unreadable, then contents. A FIFO that also has contents is thus refused as
// no regular file. The size is set on success alone.
FileError ReadFile(void* self, const char* path, char* buffer, std::size_t capacity,
                   std::size_t& size) {
  const SimHost& sim = Of(self);
  bool loop = false;
  const std::string at = Resolve(sim, path, loop);
  if (loop) {
    return FileError::Errno(ELOOP);
  }
  if (const auto kind = sim.kinds.find(at); kind != sim.kinds.end()) {
    return FileError::NotRegular(kind->second);
  }
  if (const auto denied = sim.unreadable.find(at); denied != sim.unreadable.end()) {
    return FileError::Errno(denied->second);
  }
  const auto found = sim.contents.find(at);
  if (found == sim.contents.end()) {
    // A path that exists without contents is taken for a directory.
    return FileError::Errno(sim.paths.contains(at) ? EISDIR : ENOENT);
  }
  // A file of exactly capacity bytes fits, as no NUL is added.
  if (found->second.size() > capacity) {
    return FileError::Errno(EFBIG);
  }
  std::copy(found->second.begin(), found->second.end(), buffer);
  size = found->second.size();
  return FileError{};
}

int Modified(void* self, const char* path, UtcTime& at) {
  if (!Exists(self, path)) {
    return ENOENT;
  }
  // A file without an entry reads as last changed at 0, the epoch, and not as an error.
  const auto found = Of(self).modified.find(path);
  at = UtcTime{found != Of(self).modified.end() ? found->second : 0};
  return 0;
}

// Each line of the file's contents, without its newline.
void VisitText(const std::string& text, LineVisitor visit, void* context) {
  // The text "a\n\nb\n" gives "a", an empty line and "b": the final newline starts no further
  // line, and empty text gives no visit. Lines are passed by pointer and length, with no NUL at
  // their end.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end;
    visit(context, text.data() + start, end - start);
    start = end + 1;
  }
}

FileError FileLines(void* self, const char* path, LineVisitor visit, void* context) {
  // A file over 65536 bytes fails with EFBIG. The buffer is shared by all calls, so its bytes are
  // copied into a string before the visits; a visitor may then read another file without changing
  // the lines still to come.
  static char buffer[1 << 16];
  std::size_t size = 0;
  if (const FileError error = ReadFile(self, path, buffer, sizeof buffer, size)) {
    return error;
  }
  VisitText(std::string(buffer, size), visit, context);
  return FileError{};
}

// Making a directory that exists succeeds and changes nothing. The parent is not looked at.
int MakeDir(void* self, const char* path) {
  SimHost& sim = Of(self);
  if (sim.unmakable.contains(path)) {
    return EACCES;
  }
  if (sim.contents.contains(path) || sim.kinds.contains(path)) {
    return ENOTDIR;
  }
  sim.paths.insert(path);
  return 0;
}

// Goes to madeLinks and not to links, so later reads do not follow a link made here.
int Link(void* self, const char* target, const char* path) {
  Of(self).madeLinks[path] = target;
  return 0;
}

int WriteFile(void* self, const char* directory, const char* name, const char* bytes,
              std::size_t count) {
  SimHost& sim = Of(self);
  if (sim.writeFileError != 0) {
    return sim.writeFileError;
  }
  // The directory must be in paths first, put there by the test or by MakeDir.
  if (!sim.paths.contains(directory)) {
    return ENOENT;
  }
  const std::string path = std::string(directory) + "/" + name;
  sim.files[path] = std::string(bytes, count);
  // Read back as written, as from any file system.
  sim.contents[path] = sim.files[path];
  sim.paths.insert(path);
  return 0;
}

// In byte order, as the real listing gives them; the sim's directories hold
// only names a hook directory runs.
int ListHooks(void* self, const char* directory, HookNames& names) {
  const auto found = Of(self).directories.find(directory);
  if (found == Of(self).directories.end()) {
    return ENOENT;
  }
  std::vector<std::string> sorted = found->second;
  std::sort(sorted.begin(), sorted.end());
  names.count = 0;
  // With more names than kMaxHookNames, the first ones in byte order are kept and overflow tells
  // that others were left out.
  names.overflow = sorted.size() > kMaxHookNames;
  for (const std::string& name : sorted) {
    if (names.count == kMaxHookNames) {
      break;
    }
    std::memcpy(names.names[names.count++], name.c_str(), name.size() + 1);
  }
  return 0;
}

int Run(void* self, char* const* argv, const char* const* assignments, std::size_t count,
        int /*limitSeconds*/, int& status) {
  SimHost& sim = Of(self);
  if (argv[0] == nullptr) {
    return EINVAL;  // as execve takes an empty argument list
  }
  SimExec run;
  for (char* const* a = argv; *a != nullptr; ++a) {
    run.argv.emplace_back(*a);
  }
  for (std::size_t i = 0; i < count; ++i) {
    run.assignments.emplace_back(assignments[i]);
  }
  // Recorded before the program is looked up, so a run that fails with ENOENT or the program's own
  // error shows in runs as well. The status is set only when the run succeeds.
  sim.runs.push_back(run);
  const auto found = sim.programs.find(argv[0]);
  if (found == sim.programs.end()) {
    return ENOENT;
  }
  const SimProgram& program = found->second;
  if (program.error != 0) {
    return program.error;
  }
  // Changes the zone without an entry in zoneWrites, which keeps a program's change apart from a
  // write made through the Host.
  if (program.setsZone) {
    sim.zone = program.zone;
  }
  status = program.status;
  return 0;
}

int ProgramLines(void* self, char* const* argv, LineVisitor visit, void* context, int limitSeconds,
                 int& status) {
  // An error here, such as ETIMEDOUT, means no line is visited. A nonzero exit status is no error,
  // and its output still reaches the visitor.
  if (const int error = Run(self, argv, nullptr, 0, limitSeconds, status); error != 0) {
    return error;
  }
  std::string text;
  for (const std::string& line : Of(self).programs[argv[0]].output) {
    text += line + "\n";
  }
  VisitText(text, visit, context);
  return 0;
}

bool Find(void* self, const char* name, char* buffer, std::size_t capacity) {
  const auto found = Of(self).onPath.find(name);
  // A path that does not fit with its NUL counts as not found.
  if (found == Of(self).onPath.end() || found->second.size() >= capacity) {
    return false;
  }
  std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
  return true;
}

int Processes(void* self, ProcessVisitor visit, void* context) {
  for (const auto& [pid, arguments] : Of(self).processes) {
    visit(context, pid, arguments.c_str(), arguments.size());
  }
  return 0;
}

long Pid(void* self) {
  return Of(self).pid;
}

bool Root(void* self) {
  return Of(self).root;
}

int Watch(void* self, const char* const* paths, std::size_t count) {
  SimHost& sim = Of(self);
  sim.watched.clear();
  // Replaces the list of the call before; a null path ends it ahead of count.
  for (std::size_t i = 0; i < count && paths[i] != nullptr; ++i) {
    sim.watched.emplace_back(paths[i]);
  }
  return 0;
}

int Arm(void* self, UtcTime at) {
  SimHost& sim = Of(self);
  // An arm that fails is recorded too. With armErrors holding one ECANCELED, the first arm returns
  // it and the second returns 0.
  sim.armedAt.push_back(at.seconds);
  if (sim.armErrors.empty()) {
    return 0;
  }
  const int error = sim.armErrors.front();
  sim.armErrors.erase(sim.armErrors.begin());
  return error;
}

int OpenWaits(void* self) {
  // Counted even when an error is returned, so the count comes back to 0 only if CloseWaits
  // follows a failed open as well.
  ++Of(self).waitsOpen;
  return Of(self).openWaitsError;
}

void CloseWaits(void* self) {
  --Of(self).waitsOpen;
}

Wake WaitWake(void* self, int& error) {
  SimHost& sim = Of(self);
  // Stop when the list runs out, so that a loop waiting for wakes ends.
  if (sim.wakes.empty()) {
    return Wake::Stop;
  }
  const SimWake next = sim.wakes.front();
  sim.wakes.erase(sim.wakes.begin());
  // A negative time leaves the clock as it was.
  if (next.at >= 0) {
    sim.now = next.at;
  }
  error = next.error;
  return next.wake;
}

void Settle(void* self) {
  ++Of(self).settles;
}

int Output(void* self, const char* bytes, std::size_t count) {
  SimHost& sim = Of(self);
  if (sim.outputError != 0) {
    return sim.outputError;
  }
  sim.output.append(bytes, count);
  return 0;
}

int Errors(void* self, const char* bytes, std::size_t count) {
  Of(self).errors.append(bytes, count);
  return 0;
}

bool Terminal(void* self) {
  return Of(self).terminal;
}

void Scheduling(void* self, Priority priority) {
  Of(self).priorities.push_back(priority);
}

// Each hold's mask tells it apart, so that a release of another shows.
void HoldSignals(void* self, SignalMask& saved) {
  SimHost& sim = Of(self);
  saved.words[0] = static_cast<std::uint64_t>(++sim.signalsHeld);
}

void ReleaseSignals(void* self, const SignalMask& saved) {
  SimHost& sim = Of(self);
  // The mask holds the depth of its hold. Two nested holds save 1 and 2; releasing 1 while two are
  // held sets maskLost, which then stays set.
  sim.maskLost = sim.maskLost || saved.words[0] != static_cast<std::uint64_t>(sim.signalsHeld);
  --sim.signalsHeld;
}

OutputKind OutputIs(void* self) {
  return Of(self).outputKind;
}

int Lock(void* self, const char* directory, const char* name, long& holder) {
  SimHost& sim = Of(self);
  holder = 0;
  if (!sim.paths.contains(directory)) {
    return ENOENT;
  }
  const std::string path = std::string(directory) + "/" + name;
  // A lock stays in the map once taken, so a second try from this same process also gets
  // EWOULDBLOCK, with its own pid as the holder.
  if (const auto held = sim.locks.find(path); held != sim.locks.end()) {
    holder = held->second;
    return EWOULDBLOCK;
  }
  sim.locks[path] = sim.pid;
  sim.paths.insert(path);
  return 0;
}

void SayLine(void* self, Level /*level*/, const char* subject, const char* what,
             const char* detail) {
  char buffer[1024];
  Text line = MakeText(buffer);
  AppendFailure(line, subject, what, detail);
  Of(self).lines.emplace_back(line.data);
}

}  // namespace

// The initializers must stand in the order of Host's members, as C++ requires. Hosts made from one
// SimHost share its state.
Host SimHost::MakeHost() {
  return Host{.self = this,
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
              .makeLink = Link,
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
              .hasTerminal = Terminal,
              .setPriority = Scheduling,
              .holdSignals = HoldSignals,
              .releaseSignals = ReleaseSignals,
              .outputKind = OutputIs,
              .writeOutput = Output,
              .writeErrors = Errors,
              .say = SayLine};
}
