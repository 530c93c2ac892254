// SPDX-License-Identifier: MIT
#include "tests/zones.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef CORVEL_TEST_ZONES_SOURCE
#error "the build names tests/zones/tzdata.zi"
#endif

namespace {

// Runs zic through the shell on a fresh directory. mkdtemp rewrites pattern in place, so it must
// be a writable array, and the returned string copies the path before that array goes out of
// scope. A zic failure is recorded but the directory is still returned, so the caller's cleanup
// removes it.
std::string Compile() {
  char pattern[] = "/tmp/corvel-zones-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return "/nonexistent";
  }
  // Fat files, as Debian's tzdata installs them.
  const std::string command =
      std::string(CORVEL_TEST_ZIC) + " -b fat -d " + dir + " " + CORVEL_TEST_ZONES_SOURCE + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "zic failed: " << command;
  }
  return dir;
}

}  // namespace

const std::string& CompiledZoneDirectory() {
  static const std::string directory = Compile();
  // Constructed after directory and so destroyed before it: the destructor still reads a live
  // string at exit. Swapping the two statics would break that.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    }
  } cleanup;
  return directory;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which CompiledZone turns into a test
  // failure.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> CompiledZone(const std::string& name) {
  std::vector<unsigned char> bytes = ReadBytes(CompiledZoneDirectory() + "/" + name);
  EXPECT_FALSE(bytes.empty()) << "no zone " << name << " in tests/zones/tzdata.zi";
  return bytes;
}

std::vector<std::string> ZoneNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    const std::string relative = entry.path().lexically_relative(directory).string();
    // right/ holds the same zones counted in leap seconds, posix/ copies.
    if (relative.rfind("right/", 0) == 0 || relative.rfind("posix/", 0) == 0) {
      continue;
    }
    const std::vector<unsigned char> head = ReadBytes(entry.path().string());
    if (head.size() >= 4 && std::equal(head.begin(), head.begin() + 4, "TZif")) {
      names.push_back(relative);
    }
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

EnvGuard::EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the setenv below, which may invalidate getenv's pointer. An unset variable
  // leaves saved_ empty, distinct from one set to "".
  if (const char* old = std::getenv(name); old != nullptr) {
    saved_ = old;
  }
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
  // localtime_r need not reread TZ itself, so the C library is told here and again on restore.
  tzset();
}

EnvGuard::~EnvGuard() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
  tzset();
}

// By absolute path: musl reads no TZDIR.
LibcZone::LibcZone(const std::string& zone, const std::string& directory)
    : tz_("TZ", ":" + directory + "/" + zone) {}

LibcZone::~LibcZone() = default;

// Positive east, in seconds: Berlin in January gives 3600, where the zone tests' minutes west say
// -60.
long LibcOffset(std::int64_t t) {
  const time_t when = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&when, &tm);
  return tm.tm_gmtoff;
}
