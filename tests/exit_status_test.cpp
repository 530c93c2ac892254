// SPDX-License-Identifier: MIT
// Each program's exit statuses are one table, beside its entry point: its
// --help, its manual page and the README's table must list the same
// statuses for each mode, no more and no fewer.
#include "host/exit_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "follow/tz_command.h"
#include "run/sim_command.h"
#include "schedule/generator_command.h"

namespace {

// Statuses by mode ("" for every run, "--status" ...), as text ("N" for the
// program's own).
using Listed = std::map<std::string, std::set<std::string>>;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Shown(int status) {
  return status < 0 ? "N" : std::to_string(status);
}

Listed FromTable(ExitStatuses table) {
  Listed listed;
  for (std::size_t i = 0; i < table.count; ++i) {
    listed[table.rows[i].mode].insert(Shown(table.rows[i].status));
  }
  return listed;
}

// The page's EXIT STATUS section: ".TP" then ".B N" for each status; a
// mode's own list after "With" and ".BR \-\-mode :".
Listed FromPage(const std::string& page) {
  Listed listed;
  std::istringstream lines(page);
  std::string line;
  bool inSection = false;
  bool afterTp = false;
  std::string mode;
  const std::regex modeLine(R"(^\.BR (\\-\\-[a-z]+) :$)");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inSection = line.find("EXIT STATUS") != std::string::npos;
      continue;
    }
    if (!inSection) {
      continue;
    }
    if (std::regex_match(line, m, modeLine)) {
      mode = std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-");
    } else if (afterTp && line.rfind(".B ", 0) == 0) {
      listed[mode].insert(line.substr(3));
    }
    afterTp = line == ".TP";
  }
  return listed;
}

// The README's row for the program: "N: ..." and "N, M: ..." items, a
// mode's after "`--mode`:".
Listed FromReadme(const std::string& readme, const std::string& program) {
  Listed listed;
  const std::string start = "| `" + program + "` | ";
  const std::size_t at = readme.find(start);
  if (at == std::string::npos) {
    return listed;
  }
  const std::string row =
      readme.substr(at + start.size(), readme.find('\n', at) - at - start.size());
  const std::regex piece(R"(`(--[a-z]+)`:|((?:\d+|N)(?:, (?:\d+|N))*): )");
  std::string mode;
  for (auto it = std::sregex_iterator(row.begin(), row.end(), piece); it != std::sregex_iterator();
       ++it) {
    if ((*it)[1].matched) {
      mode = (*it)[1].str();
      continue;
    }
    std::istringstream numbers(std::regex_replace((*it)[2].str(), std::regex(","), " "));
    std::string n;
    while (numbers >> n) {
      listed[mode].insert(n);
    }
  }
  return listed;
}

// What a help text ends with: "Exit status:", a line a status, and a mode's
// own after " with --mode:".
Listed FromHelp(const char* help) {
  Listed listed;
  const std::string text = help;
  const std::size_t at = text.find("Exit status:\n");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no exit statuses in the help";
    return listed;
  }
  std::istringstream lines(text.substr(at));
  std::string line;
  std::string mode;
  const std::regex modeLine(R"(^ with (--[a-z]+):$)");
  const std::regex statusLine(R"(^  (\d+|N) +\S.*$)");
  std::smatch m;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, modeLine)) {
      mode = m[1].str();
    } else if (std::regex_match(line, m, statusLine)) {
      listed[mode].insert(m[1].str());
    } else {
      ADD_FAILURE() << "not a line of the list: " << line;
    }
  }
  return listed;
}

TEST(ExitStatuses, PagesHelpAndReadmeListTheTable) {
  const std::string source = CORVEL_SOURCE_DIR;
  const std::string readme = Slurp(source + "/README.md");
  ASSERT_FALSE(readme.empty());
  const struct {
    const char* program;
    const char* page;
    ExitStatuses table;
    const char* help;  // nullptr: corvel takes no options, a run whatever it is given
  } programs[] = {
      {"corvel", "cmd/corvel/corvel.8", kCorvelExits, nullptr},
      {"corvel-sim", "cmd/corvel-sim/corvel-sim.1", kSimExits, kSimHelp},
      {"corvel-tz", "cmd/corvel-tz/corvel-tz.1", kTzExits, kTzHelp},
      {"corvel-generator", "cmd/corvel-generator/corvel-generator.8", kGeneratorExits,
       kGeneratorHelp},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    const Listed table = FromTable(p.table);
    const std::string page = Slurp(source + "/" + p.page);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(FromPage(page), table) << "the page's EXIT STATUS";
    EXPECT_EQ(FromReadme(readme, p.program), table) << "the README's row";
    if (p.help != nullptr) {
      EXPECT_EQ(FromHelp(p.help), table) << "--help";
    }
  }
}

// The parsers above find what is there, and a status left out shows.
TEST(ExitStatuses, AStatusLeftOutIsFound) {
  const std::string page =
      ".SH EXIT STATUS\n.TP\n.B 0\nok\n.TP\n.B 64\nusage\n.PP\nWith\n.BR \\-\\-stale :\n.TP\n"
      ".B 1\ncurrent\n.SH SEE ALSO\n.TP\n.B 9\n";
  EXPECT_EQ(FromPage(page), (Listed{{"", {"0", "64"}}, {"--stale", {"1"}}}));
  const std::string readme =
      "| `x` | 0, 1, 2: the run's; 3: bad (15 hours); `--stale`: 1: current |\n| `y` | 9: no |\n";
  EXPECT_EQ(FromReadme(readme, "x"), (Listed{{"", {"0", "1", "2", "3"}}, {"--stale", {"1"}}}));
  EXPECT_NE(FromPage(page), FromTable(kGeneratorExits));
}

}  // namespace
