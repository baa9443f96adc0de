// The page's way into the programs: one call runs d88cut's or d88tool's entry as a fresh
// process would, in emscripten's in-memory file system. Standard output and standard error
// go, as exact bytes and in the order written, to one file that the page reads, as a console
// would show them (d88cut flushes standard output before each line on standard error).

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88_image_builder.h"
#include "d88cut.h"
#include "d88tool.h"

namespace {

constexpr char kOutputPath[] = "/run/output";

// `arguments` is the command line after the program's name, one argument per line.
std::vector<std::string> SplitLines(const char* arguments) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = arguments; *p != '\0'; ++p) {
    if (*p == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" {

// Runs `program` ("d88cut" or "d88tool") with `arguments` in the current directory and
// returns its exit status; what it wrote stands in /run/output.
EMSCRIPTEN_KEEPALIVE int web_run(const char* program, const char* arguments) {
  std::vector<std::string> words = SplitLines(arguments);
  words.insert(words.begin(), program);
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  std::fflush(stdout);
  std::fflush(stderr);
  std::remove(kOutputPath);
  // Both streams append to one file, so that their lines keep the order they were written in.
  if (std::freopen(kOutputPath, "ab", stdout) == nullptr) return -1;
  if (std::freopen(kOutputPath, "ab", stderr) == nullptr) return -1;
  // d88cut's lines are shown as a console shows them: standard output line by line, so that
  // its lines and those on standard error keep their order. d88tool's output is read, not
  // shown, as when redirected to a file: fully buffered, one write per 64 KiB rather than one
  // per line, which counts in the in-memory file system (a report of 64 disks has 74,000).
  static char stdoutBuffer[1 << 16];
  const bool cut = std::strcmp(program, "d88cut") == 0;
  std::setvbuf(stdout, stdoutBuffer, cut ? _IOLBF : _IOFBF, sizeof stdoutBuffer);
  int status = 0;
  if (cut) {
    // As at a process's start: the work buffer is zero and no file is open.
    std::memset(workBuffer, 0, sizeof workBuffer);
    status = RunD88Cut(argc, argv.data());
    theD88File.Open(nullptr);
  } else {
    status = d88tool::RunD88Tool(argc, argv.data());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::clearerr(stdout);
  std::clearerr(stderr);
  return status;
}

// Writes the demo's sample D88 file to `path`; 0 when it is written.
EMSCRIPTEN_KEEPALIVE int web_make_sample(const char* path) {
  return d88test::WriteFile(path, d88test::SampleFile()) ? 0 : 1;
}

}  // extern "C"
