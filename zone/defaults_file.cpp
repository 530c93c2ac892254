// SPDX-License-Identifier: MIT
#include "zone/defaults_file.h"

#include <cerrno>
#include <cstring>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The characters a backslash keeps as themselves inside double quotes.
bool IsDoubleQuoteEscape(char c) {
  return c == '"' || c == '\\' || c == '`' || c == '$';
}

struct Reader {
  const char* text;
  std::size_t size;
  std::size_t pos = 0;
  bool AtEnd() const { return pos >= size; }
  char Peek() const { return text[pos]; }
  char Take() { return text[pos++]; }
};

// A comment runs to the end of its line; a backslash carries it onto the next.
void SkipComment(Reader& r) {
  while (!r.AtEnd()) {
    const char c = r.Take();
    if (c == '\\' && !r.AtEnd()) {
      r.Take();
    } else if (c == '\n') {
      return;
    }
  }
}

// The rest of a single-quoted part, each character as itself, and its
// closing quote.
void ReadSingleQuoted(Reader& r, Text& value) {
  while (!r.AtEnd() && r.Peek() != '\'') {
    Append(value, r.Take());
  }
  if (!r.AtEnd()) {
    r.Take();
  }
}

// The rest of a double-quoted part and its closing quote: a backslash
// keeps only the characters it escapes there, and joins a line to the next.
void ReadDoubleQuoted(Reader& r, Text& value) {
  while (!r.AtEnd() && r.Peek() != '"') {
    const char q = r.Take();
    if (q == '\\' && !r.AtEnd()) {
      const char e = r.Take();
      if (e == '\n') {
        continue;
      }
      if (!IsDoubleQuoteEscape(e)) {
        Append(value, '\\');
      }
      Append(value, e);
    } else {
      Append(value, q);
    }
  }
  if (!r.AtEnd()) {
    r.Take();
  }
}

// Reads the value after "=" up to the end of its (continued) line.
void ReadValue(Reader& r, Text& value) {
  // Trailing blanks of a bare part are dropped; escaped or quoted ones stay.
  std::size_t keep = value.size;
  bool inBare = false;
  while (!r.AtEnd()) {
    const char c = r.Take();
    if (c == '\n') {
      break;
    }
    if (!inBare && IsBlank(c)) {
      continue;  // blanks before a value or between quoted parts
    }
    if (!inBare && c == '\'') {
      ReadSingleQuoted(r, value);
      keep = value.size;
      continue;
    }
    if (!inBare && c == '"') {
      ReadDoubleQuoted(r, value);
      keep = value.size;
      continue;
    }
    inBare = true;
    if (c == '\\') {
      if (r.AtEnd()) {
        break;
      }
      const char e = r.Take();
      if (e != '\n') {
        Append(value, e);
        keep = value.size;
      }
      continue;
    }
    Append(value, c);
    if (!IsBlank(c)) {
      keep = value.size;
    }
  }
  if (!value.overflow && keep < value.size) {
    value.size = keep;
    value.data[keep] = '\0';
  }
}

}  // namespace

bool FindAssignment(const char* text, std::size_t size, const char* name, Text& value) {
  const std::size_t nameLength = std::strlen(name);
  Reader r{text, size};
  bool found = false;
  while (!r.AtEnd()) {
    while (!r.AtEnd() && (IsBlank(r.Peek()) || r.Peek() == '\n')) {
      r.Take();
    }
    if (r.AtEnd()) {
      break;
    }
    if (r.Peek() == '#' || r.Peek() == ';') {
      SkipComment(r);
      continue;
    }
    const std::size_t keyStart = r.pos;
    while (!r.AtEnd() && r.Peek() != '=' && r.Peek() != '\n') {
      r.Take();
    }
    if (r.AtEnd() || r.Peek() == '\n') {
      continue;  // a line without "=" is ignored
    }
    std::size_t keyEnd = r.pos;
    while (keyEnd > keyStart && IsBlank(text[keyEnd - 1])) {
      --keyEnd;
    }
    r.Take();  // the "="
    if (keyEnd - keyStart == nameLength && std::memcmp(text + keyStart, name, nameLength) == 0) {
      value.size = 0;
      value.overflow = false;
      value.data[0] = '\0';
      ReadValue(r, value);
      found = true;
    } else {
      char scratch[1];
      Text ignored{scratch, 1, 0, false};
      ReadValue(r, ignored);
    }
  }
  return found;
}

FileError ReadDefaultsTz(const Host& host, Text& value) {
  static char text[65536];
  std::size_t size = 0;
  const FileError error = host.readFile(host.self, kDefaultsFile, text, sizeof text, size);
  if (error && error.error() != ENOENT) {
    return error;
  }
  if (error || !FindAssignment(text, size, "TZ", value) || value.overflow) {
    Rewind(value, 0);
  }
  return FileError{};
}
