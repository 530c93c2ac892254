// SPDX-License-Identifier: MIT
// A directory of a test's own under /tmp, removed after, and files written
// into it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/corvel-test-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = path;
    file += '/';
    file += name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string path;
};
