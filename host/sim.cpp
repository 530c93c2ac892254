// SPDX-License-Identifier: MIT
#include "host/sim.h"

#include <cstring>

namespace {

// Each callback gets its state back here; self must be the pointer that MakeSimPlatform stored.
SimState& State(void* self) {
  return *static_cast<SimState*>(self);
}

void Trace(SimState& s, SimCall call) {
  // Once the trace is full, later calls are dropped without a mark, so traceSize stops at 64.
  if (s.traceSize < sizeof s.trace / sizeof s.trace[0]) {
    s.trace[s.traceSize++] = call;
  }
}

const char* ScanEnv(void* self, const char* name) {
  return std::strcmp(name, "TZ") == 0 ? State(self).tz : nullptr;
}

bool IsDetached(void* self) {
  return State(self).detached;
}

void GetDateTime(void* self, DATETIME& record) {
  Trace(State(self), SimCall::GetDateTime);
  record = State(self).clock;
}

const char* SetDateTime(void* self, const DATETIME& record) {
  SimState& s = State(self);
  // Traced before either refusal, so a refused write still shows in the trace, while clockWrites
  // counts only those that changed the clock.
  Trace(s, SimCall::SetDateTime);
  if (s.refusal != nullptr) {
    return s.refusal;
  }
  // Linux refuses a zone beyond 15 hours either way with EINVAL, which the
  // real host reports so.
  if (record.timezone > kKernelZoneLimit || record.timezone < -kKernelZoneLimit) {
    return "out of range";
  }
  s.clock = record;
  ++s.clockWrites;
  return nullptr;
}

void SetPriority(void* self, Priority priority) {
  // Any priority other than TimeCritical is traced as PriorityRegular.
  Trace(State(self), priority == Priority::TimeCritical ? SimCall::PriorityTimeCritical
                                                        : SimCall::PriorityRegular);
}

void EnterMustComplete(void* self) {
  Trace(State(self), SimCall::EnterMustComplete);
}
void ExitMustComplete(void* self) {
  Trace(State(self), SimCall::ExitMustComplete);
}

OutputKind QueryOutputKind(void* self) {
  return State(self).outputKind;
}

void Write(void* self, const char* bytes, std::size_t count) {
  SimState& s = State(self);
  ++s.outputCalls;
  // The size grows by no more than the room left, so this subtraction cannot wrap. With 8190 of
  // 8192 bytes used, a write of 5 keeps 2 and sets outputOverflow, which later writes leave set.
  const std::size_t room = sizeof s.output - s.outputSize;
  const std::size_t taken = count < room ? count : room;
  std::memcpy(s.output + s.outputSize, bytes, taken);
  s.outputSize += taken;
  s.outputOverflow = s.outputOverflow || taken < count;
}

void WriteError(void* self, const char* bytes, std::size_t count) {
  SimState& s = State(self);
  // Cut in the same way as output, but with no overflow flag and no count of calls.
  const std::size_t room = sizeof s.error - s.errorSize;
  const std::size_t taken = count < room ? count : room;
  std::memcpy(s.error + s.errorSize, bytes, taken);
  s.errorSize += taken;
}

}  // namespace

Platform MakeSimPlatform(SimState& state) {
  Platform p;
  // The platform keeps a pointer, not a copy: state must outlive it, and a test can change state
  // between calls.
  p.self = &state;
  p.scanEnv = ScanEnv;
  p.isDetached = IsDetached;
  p.getDateTime = GetDateTime;
  p.setDateTime = SetDateTime;
  p.setPriority = SetPriority;
  p.enterMustComplete = EnterMustComplete;
  p.exitMustComplete = ExitMustComplete;
  p.queryOutputKind = QueryOutputKind;
  p.write = Write;
  p.writeError = WriteError;
  return p;
}
