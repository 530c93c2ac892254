// SPDX-License-Identifier: MIT
#include "tz/tzif.h"

namespace {

constexpr std::size_t kHeaderSize = 44;

std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint64_t Be64(const unsigned char* p) {
  return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

// The bytes are no well-formed zone file, and why.
Fault Malformed(const char* reason) {
  return Fault{ValueFault::NotAZoneFile, reason};
}

struct Header {
  std::uint32_t version;
  std::uint64_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

Fault ReadHeader(const unsigned char* data, std::size_t size, std::size_t at, Header& h) {
  const unsigned char* p = data + at;
  // Text, or anything else, is no TZif file however long it is.
  constexpr std::size_t kMagicSize = 4;
  if (size - at < kMagicSize || p[0] != 'T' || p[1] != 'Z' || p[2] != 'i' || p[3] != 'f') {
    return Malformed("not a TZif file");
  }
  if (size - at < kHeaderSize) {
    return Malformed("truncated header");
  }
  if (p[4] == 0) {
    h.version = 1;
  } else if (p[4] >= '2' && p[4] <= '4') {
    h.version = static_cast<std::uint32_t>(p[4] - '0');
  } else {
    return Malformed("unknown TZif version");
  }
  h.isutcnt = Be32(p + 20);
  h.isstdcnt = Be32(p + 24);
  h.leapcnt = Be32(p + 28);
  h.timecnt = Be32(p + 32);
  h.typecnt = Be32(p + 36);
  h.charcnt = Be32(p + 40);
  if (h.typecnt == 0 || h.charcnt == 0 || (h.isutcnt != 0 && h.isutcnt != h.typecnt) ||
      (h.isstdcnt != 0 && h.isstdcnt != h.typecnt)) {
    return Malformed("inconsistent counts in the header");
  }
  return {};
}

// The size of a data block; 64-bit arithmetic, so no count can overflow it.
std::uint64_t BlockSize(const Header& h, std::uint64_t timeSize) {
  return h.timecnt * timeSize + h.timecnt + h.typecnt * 6 + h.charcnt + h.leapcnt * (timeSize + 4) +
         h.isstdcnt + h.isutcnt;
}

// No zone is 25 hours or more from UTC (RFC 8536 asks less than 25 hours
// west and 26 east; none in the database comes near a day), so a larger
// offset is damage, refused before any arithmetic can overflow on it.
constexpr std::int32_t kMaxOffsetSeconds = 25 * 60 * 60;
// The earliest time a file may hold (RFC 8536's -2**59, "the Big Bang"),
// and as far the other way: offsets and spans added to any time between
// stay far within 64 bits.
constexpr std::int64_t kTimeLimit = std::int64_t{1} << 59;

Fault CheckBlock(const unsigned char* block, const Header& h, std::uint32_t timeSize) {
  for (std::uint64_t i = 0; i < h.timecnt && timeSize == 8; ++i) {
    const auto time = static_cast<std::int64_t>(Be64(block + i * 8));
    if (time < -kTimeLimit || time > kTimeLimit) {
      return Malformed("a transition time beyond 2**59 seconds from 1970");
    }
  }
  const unsigned char* indices = block + h.timecnt * timeSize;
  for (std::uint64_t i = 0; i < h.timecnt; ++i) {
    if (indices[i] >= h.typecnt) {
      return Malformed("a transition names a type that does not exist");
    }
  }
  const unsigned char* types = indices + h.timecnt;
  for (std::uint64_t i = 0; i < h.typecnt; ++i) {
    const unsigned char* t = types + i * 6;
    if (t[4] > 1 || t[5] >= h.charcnt) {
      return Malformed("a bad local time type");
    }
    const auto offset = static_cast<std::int32_t>(Be32(t));
    if (offset <= -kMaxOffsetSeconds || offset >= kMaxOffsetSeconds) {
      return Malformed("a UTC offset of 25 hours or more");
    }
  }
  return {};
}

// The footer from at: a newline, the TZ string, a newline.
Fault ReadFooter(const unsigned char* data, std::size_t size, std::uint64_t at, TzifFile& file) {
  if (at >= size || data[at] != '\n') {
    return Malformed("missing footer");
  }
  ++at;
  const std::uint64_t start = at;
  while (at < size && data[at] != '\n') {
    if (data[at] == '\0') {
      return Malformed("a NUL in the footer");
    }
    ++at;
  }
  if (at >= size) {
    return Malformed("unterminated footer");
  }
  file.footer = reinterpret_cast<const char*>(data + start);
  file.footerLength = static_cast<std::size_t>(at - start);
  return {};
}

}  // namespace

Fault ReadTzif(const unsigned char* data, std::size_t size, TzifFile& file) {
  Header h{};
  if (const Fault fault = ReadHeader(data, size, 0, h); Failed(fault)) {
    return fault;
  }
  std::uint64_t at = kHeaderSize;
  std::uint64_t block = BlockSize(h, 4);
  if (block > size - at) {
    return Malformed("truncated data");
  }
  if (h.version == 1) {
    if (const Fault fault = CheckBlock(data + at, h, 4); Failed(fault)) {
      return fault;
    }
    file = TzifFile{};
    file.version = 1;
    file.times = data + at;
    file.timeSize = 4;
  } else {
    at += block;
    Header h2{};
    if (const Fault fault = ReadHeader(data, size, static_cast<std::size_t>(at), h2);
        Failed(fault)) {
      return fault;
    }
    at += kHeaderSize;
    h = h2;
    block = BlockSize(h, 8);
    if (block > size - at) {
      return Malformed("truncated data");
    }
    if (const Fault fault = CheckBlock(data + at, h, 8); Failed(fault)) {
      return fault;
    }
    file = TzifFile{};
    file.version = h.version;
    file.times = data + at;
    file.timeSize = 8;
  }
  file.transitionCount = static_cast<std::uint32_t>(h.timecnt);
  file.typeIndices = file.times + h.timecnt * file.timeSize;
  file.typeCount = static_cast<std::uint32_t>(h.typecnt);
  file.types = file.typeIndices + h.timecnt;
  if (file.version == 1) {
    return {};
  }
  return ReadFooter(data, size, at + block, file);
}

std::int64_t TransitionTime(const TzifFile& file, std::uint32_t i) {
  const unsigned char* p = file.times + std::size_t{i} * file.timeSize;
  if (file.timeSize == 4) {
    return static_cast<std::int32_t>(Be32(p));
  }
  return static_cast<std::int64_t>(Be64(p));
}

UtcOffset TypeOffset(const TzifFile& file, std::uint32_t i) {
  // The file says seconds east.
  return OffsetEast(static_cast<std::int32_t>(Be32(file.types + std::size_t{i} * 6)));
}

UtcOffset TransitionOffset(const TzifFile& file, std::uint32_t i) {
  return TypeOffset(file, file.typeIndices[i]);
}
