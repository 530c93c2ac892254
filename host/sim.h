// SPDX-License-Identifier: MIT
// A simulated host: an in-memory clock that does not advance, an
// environment, a detached flag, captured output and a trace of the calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/kernel_zone.h"
#include "host/platform.h"

enum class SimCall : std::uint8_t {
  GetDateTime,
  SetDateTime,
  PriorityTimeCritical,
  PriorityRegular,
  EnterMustComplete,
  ExitMustComplete,
};

struct SimState {
  DATETIME clock;
  const char* tz = nullptr;  // nullptr: TZ is undefined
  bool detached = false;
  OutputKind outputKind = OutputKind::Stream;
  const char* refusal = nullptr;  // when set, every write of the clock is refused with it

  std::uint32_t clockWrites = 0;
  std::uint32_t outputCalls = 0;
  std::size_t outputSize = 0;
  bool outputOverflow = false;
  char output[8192] = {};
  std::size_t errorSize = 0;  // standard error, cut at its capacity
  char error[512] = {};
  std::size_t traceSize = 0;
  SimCall trace[64] = {};
};

// A Platform whose every call goes to state.
Platform MakeSimPlatform(SimState& state);
