// tests/system/docs_examples_test.cpp - the shell examples of README.md and the manual page, run as
// written: each in a fresh folder holding sample listings, with the built binary first on PATH,
// by sh -e with a time bound. An example must succeed, and where the document shows what it
// prints, print that as a reader sees it: line by line, carriage returns and trailing blanks aside.
//
// README.md: a ```sh block is an example; a ```text block right after it (blank lines between
// aside) is what it prints. The manual: an .EX/.EE block is an example; when some of its lines
// start with "$ ", those (and "> " lines that continue them) are the commands and the other lines
// what they print.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/expected_output.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace destain::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = DESTAIN_SOURCE_DIR;

// The sample listings every example finds in its folder.
const std::string kListing =
    "\x1b[1;33mNew files\x1b[0m\r\n"
    "\x1b[1;36mDOOM.ZIP  \x1b[0;37ma game\r\n"
    "\x1b[1;36mTOOLS.ARJ \x1b[0;37mthe board's tools\r\n"
    "\x1a";
const std::vector<std::string> kSampleFiles = {"dir14g", "FILES.BBS", "lists/dir14g",
                                               "lists/dir14h", "lists/new"};

// The README's two commands: the program alone, and everything with the tests.
const std::string kBuildProgram = "cmake -S . -B build && cmake --build build -j --target destain";
const std::string kBuildAndRun = kBuildProgram + " && ./build/destain";
const std::string kBuildAndTest =
    "cmake -S . -B build && cmake --build build -j && ctest --test-dir build --output-on-failure "
    "-j";

struct Example {
  std::string where;  // file:line, for failure messages
  std::string commands;
  std::optional<std::string> output;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Example> readmeExamples() {
  const std::vector<std::string> lines = linesOf(readFile(kSource / "README.md"));
  std::vector<Example> examples;
  // The lines of the fenced block that opens at `at` (its fence line), and `at` moved past it.
  const auto block = [&](std::size_t& at) {
    std::string text;
    for (++at; at < lines.size() && lines[at] != "```"; ++at) text += lines[at] + "\n";
    ++at;
    return text;
  };
  for (std::size_t at = 0; at < lines.size();) {
    if (lines[at] != "```sh") {
      ++at;
      continue;
    }
    Example example{"README.md:" + std::to_string(at + 1), block(at), std::nullopt};
    std::size_t next = at;
    while (next < lines.size() && lines[next].empty()) ++next;
    if (next < lines.size() && lines[next] == "```text") {
      example.output = block(next);
      at = next;
    }
    examples.push_back(example);
  }
  return examples;
}

// A line of an example in the manual with its troff escapes read; fails the test on an escape it
// does not know, so that no example is run other than as a reader sees it.
std::string manualText(const std::string& line, const std::string& where) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\e", "\\"},  {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\-", "-"},    {"\\(ga", "`"},
      {"\\(ti", "~"}, {"\\(ha", "^"}, {"\\&", ""},     {"\\(rs", "\\"},
  };
  std::string text;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] != '\\') {
      text += line[at++];
      continue;
    }
    bool known = false;
    for (const auto& [escape, meaning] : kEscapes) {
      if (line.compare(at, escape.size(), escape) == 0) {
        text += meaning;
        at += escape.size();
        known = true;
        break;
      }
    }
    if (!known) {
      ADD_FAILURE() << where << ": an escape the test does not read: " << line.substr(at);
      ++at;
    }
  }
  return text;
}

std::vector<Example> manualExamples() {
  const std::vector<std::string> lines = linesOf(readFile(kSource / "docs/destain.1"));
  std::vector<Example> examples;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at] != ".EX") continue;
    const std::string where = "docs/destain.1:" + std::to_string(at + 1);
    std::vector<std::string> body;
    for (++at; at < lines.size() && lines[at] != ".EE"; ++at) {
      body.push_back(manualText(lines[at], where));
    }
    const bool transcript = std::any_of(body.begin(), body.end(),
                                        [](const std::string& l) { return l.starts_with("$ "); });
    Example example{where, "", std::nullopt};
    if (transcript) example.output = "";
    for (const std::string& line : body) {
      if (transcript && (line.starts_with("$ ") || line.starts_with("> "))) {
        example.commands += line.substr(2) + "\n";
      } else if (transcript) {
        *example.output += line + "\n";
      } else {
        example.commands += line + "\n";
      }
    }
    examples.push_back(example);
  }
  return examples;
}

// Examples that are not run here, each found by its first line, with what is checked instead.
struct NotRunHere {
  std::string firstLine;
  std::string why;
  std::function<void(const Example&)> check;
};

std::string firstLine(const Example& example) {
  return example.commands.substr(0, example.commands.find('\n'));
}

const std::vector<NotRunHere>& notRunHere() {
  static const std::vector<NotRunHere> kTable = {
      {kBuildAndRun, "builds the project and starts it at a terminal: CI builds the same way",
       [](const Example&) {
         const std::string ci = readFile(kSource / ".ci/run");
         EXPECT_NE(ci.find(kBuildProgram), std::string::npos)
             << "CI does not build the program as the README says";
         EXPECT_NE(ci.find("-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"), std::string::npos)
             << "CI does not build the program without GoogleTest";
       }},
      {kBuildAndTest, "builds and runs every test, this one too: CI runs it as it stands",
       [](const Example&) {
         EXPECT_NE(readFile(kSource / ".ci/run").find(kBuildAndTest), std::string::npos)
             << "CI does not run the README's test command";
       }},
  };
  return kTable;
}

const NotRunHere* findNotRunHere(const Example& example) {
  for (const NotRunHere& entry : notRunHere()) {
    if (firstLine(example) == entry.firstLine) return &entry;
  }
  return nullptr;
}

struct Ran {
  int status = -1;
  std::string output;  // standard output as seen()
  std::string error;
};

// `text` without carriage returns and without the blanks at the end of each line.
std::string seen(const std::string& text) {
  std::string out;
  for (std::string line : linesOf(text)) {
    std::erase(line, '\r');
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

// Runs the example's commands with sh -e in `folder`, standard input /dev/null, in a session of
// its own (so no terminal can be drawn on), at most 30 seconds (status -1 past that).
Ran run(const Example& example, const TempDir& dir) {
  const fs::path work = dir.path() / "work";
  for (const std::string& name : kSampleFiles) dir.write("work/" + name, kListing);
  RunOptions options;
  options.command = {"/bin/sh", "-e", "-c", example.commands};
  options.workingDirectory = work;
  options.environment = {"DESTAIN_DRIVES", pathToBinaryFirst()};
  options.input = Stream::file("/dev/null", O_RDONLY);
  options.timeBound = std::chrono::seconds(30);
  const RunResult result = runDestain("", options);
  return {result.exitStatus, seen(result.output), result.error};
}

void runAll(const std::vector<Example>& examples) {
  for (const Example& example : examples) {
    SCOPED_TRACE(example.where + ":\n" + example.commands);
    if (const NotRunHere* entry = findNotRunHere(example)) {
      SCOPED_TRACE("not run here: " + entry->why);
      entry->check(example);
      continue;
    }
    TempDir dir;
    const Ran ran = run(example, dir);
    EXPECT_EQ(ran.status, 0) << "standard output:\n"
                             << ran.output << "standard error:\n"
                             << ran.error;
    if (example.output) {
      EXPECT_EQ(ran.output, seen(*example.output));
    }
  }
}

TEST(DocsExamples, EveryReadmeExampleRunsAsWritten) {
  const std::vector<Example> examples = readmeExamples();
  ASSERT_GE(examples.size(), 6u);
  runAll(examples);
}

TEST(DocsExamples, EveryManualExampleRunsAsWritten) {
  const std::vector<Example> examples = manualExamples();
  ASSERT_GE(examples.size(), 3u);
  runAll(examples);
}

// Each example that is not run here is still in the documents, so that the table stays true.
TEST(DocsExamples, EveryExampleNotRunHereIsStillInTheDocuments) {
  std::vector<Example> examples = readmeExamples();
  const std::vector<Example> manual = manualExamples();
  examples.insert(examples.end(), manual.begin(), manual.end());
  for (const NotRunHere& entry : notRunHere()) {
    EXPECT_TRUE(std::any_of(examples.begin(), examples.end(), [&](const Example& e) {
      return firstLine(e) == entry.firstLine;
    })) << entry.firstLine;
  }
}

// The README opens with exactly two commands: one builds and runs the program, one builds and
// runs all tests.
TEST(DocsExamples, TheReadmeOpensWithTheTwoCommands) {
  const std::vector<Example> examples = readmeExamples();
  ASSERT_GE(examples.size(), 2u);
  EXPECT_EQ(examples[0].commands, kBuildAndRun + "\n");
  EXPECT_EQ(examples[1].commands, kBuildAndTest + "\n");
}

// The manual's source and --help fit an 80-column terminal.
TEST(DocsExamples, TheManualAndTheHelpFitEightyColumns) {
  const std::vector<std::string> manual = linesOf(readFile(kSource / "docs/destain.1"));
  for (std::size_t i = 0; i < manual.size(); ++i) {
    EXPECT_LE(manual[i].size(), 80u) << "docs/destain.1:" << i + 1 << ": " << manual[i];
  }
  RunOptions options;
  options.arguments = {"--help"};
  const RunResult help = runDestain("", options);
  ASSERT_EQ(help.exitStatus, 0);
  for (const std::string& line : linesOf(help.output)) EXPECT_LE(line.size(), 80u) << line;
}

// The manual as a reader sees it, a line of text for each line of its source: a request's name
// dropped and its arguments joined without their quotes (as .B and .BR set them), the escapes
// read and the font changes gone.
std::string manualAsRead() {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\e", "\\"}, {"\\-", "-"}, {"\\&", ""},  {"\\%", ""},    {"\\fI", ""},
      {"\\fB", ""},  {"\\fR", ""}, {"\\fP", ""}, {"\\(aq", "'"}, {"\\(dq", "\""},
  };
  std::string text;
  for (const std::string& line : linesOf(readFile(kSource / "docs/destain.1"))) {
    std::string words = line;
    if (line.starts_with(".")) {
      const std::size_t name = line.find(' ');
      words.clear();
      for (std::size_t at = name; at != std::string::npos && at < line.size();) {
        if (line[at] == ' ') {
          ++at;
        } else if (line[at] == '"') {
          const std::size_t close = line.find('"', at + 1);
          words += line.substr(at + 1, close - at - 1);
          at = close == std::string::npos ? close : close + 1;
        } else {
          const std::size_t end = line.find(' ', at);
          words += line.substr(at, end - at);
          at = end;
        }
      }
    }
    for (std::size_t at = 0; at < words.size();) {
      const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(), [&](const auto& e) {
        return words.compare(at, e.first.size(), e.first) == 0;
      });
      if (escape == kEscapes.end()) {
        text += words[at++];
      } else {
        text += escape->second;
        at += escape->first.size();
      }
    }
    text += "\n";
  }
  return text;
}

// Every text of the program that the manual or the README quotes is the text the tests expect it
// to write, so that a changed message fails here, once, where a document still quotes the old one.
TEST(DocsExamples, TheDocumentsQuoteTheProgramsTextsAsItWritesThem) {
  const auto line = [](std::string text) {
    if (text.ends_with("\n")) text.pop_back();
    return text;
  };
  // Each text with the path it is shown with in the manual and in the README (nullptr where that
  // document does not quote it).
  struct Quote {
    std::string before;  // the text before the path
    std::string after;   // and after it
    const char* manualPath;
    const char* readmePath;
  };
  const Quote quotes[] = {
      {kExample, "", "", ""},
      {kPrompt, "", "", ""},
      {kBreak, "", "", ""},
      {kProcessedLabel, "", "", ""},
      {kRewrittenLabel, ".$$$", "path", "dir14g"},
      {kRenameLabel, kUnharmed, "path", "dir14g"},
      {kFileNotFound + kReportPosition + kAtListing, "", "", ""},
      {kHitAnyKey, "", "", nullptr},
      // The details only the manual gives.
      {line(reportOnStandardError("dir14g", kDiskFull, kAtLoopWrite)), "", "", nullptr},
      {line(writeErrorLine("dir14g", "No space left on device")), "", "", nullptr},
      {"destain: ", line(lostTextLine("", 1, 1)).substr(std::string("destain: ").size()), "a",
       nullptr},
  };
  const std::string manual = manualAsRead();
  const std::string readme = readFile(kSource / "README.md");
  for (const Quote& quote : quotes) {
    for (const auto& [document, text, path] :
         {std::tuple{"docs/destain.1", &manual, quote.manualPath},
          std::tuple{"README.md", &readme, quote.readmePath}}) {
      if (path == nullptr) continue;
      const std::string quoted = quote.before + path + quote.after;
      EXPECT_NE(text->find(quoted), std::string::npos)
          << document << " does not quote the program's text: " << quoted;
    }
  }
}

}  // namespace
}  // namespace destain::testing
