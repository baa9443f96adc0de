// The place every fuzz target works in: a scratch directory of its own, made the current
// one for the whole run, so that output files written by relative name land there and
// vanish with it. Standard output goes to /dev/null: the targets check statuses and files.

#ifndef D88CUT_FUZZ_SCRATCH_H_
#define D88CUT_FUZZ_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88fuzz {

// Writes the input as the D88 file the target reads and returns its path. The first call
// makes the scratch directory. Traps when the file cannot be written.
const std::string& WriteInput(const uint8_t* data, size_t size);

// The path of `name` in the scratch directory.
std::string ScratchFile(const std::string& name);

// Stops the fuzzer on a broken invariant: a trap is reported as a crash with its input.
[[noreturn]] inline void Fail() { __builtin_trap(); }

inline void Check(bool holds) {
  if (!holds) Fail();
}

}  // namespace d88fuzz

#endif  // D88CUT_FUZZ_SCRATCH_H_
