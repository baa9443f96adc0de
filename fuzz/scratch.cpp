#include "scratch.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace d88fuzz {

namespace {

d88test::TempDir& Scratch() {
  static d88test::TempDir scratch("d88cut-fuzz");
  static const bool entered = [] {
    std::filesystem::current_path(scratch.path());
    // The fuzzer itself writes to standard error only.
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  if (!entered) Fail();
  return scratch;
}

}  // namespace

const std::string& WriteInput(const uint8_t* data, size_t size) {
  static const std::string path = Scratch().File("input.d88");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail();
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) Fail();
  return path;
}

std::string ScratchFile(const std::string& name) { return Scratch().File(name); }

}  // namespace d88fuzz

// AddressSanitizer keeps freed memory aside to catch late uses; its default 256 MB, with
// the outputs of many inputs passing through it, would count against the fuzzer's memory
// limit as if one input had used it. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
