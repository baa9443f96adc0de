// libFuzzer target: arbitrary bytes as a D88 file through d88tool flatten, by the program's
// own entry point, of the first and the last image, with and without --force, into the
// scratch directory. A refusal writes nothing; what flatten writes without --force, --force
// writes byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "d88/d88_file.h"
#include "d88_image_builder.h"
#include "d88tool.h"
#include "scratch.h"

namespace {

using d88fuzz::Check;

int Flatten(const std::string& path, int32_t image, const std::string& out, bool force) {
  const std::string index = std::to_string(image);
  const char* plain[] = {"d88tool", "flatten", path.c_str(), index.c_str(), out.c_str(), nullptr};
  const char* forced[] = {"d88tool",     "flatten",   "--force", path.c_str(),
                          index.c_str(), out.c_str(), nullptr};
  return force ? d88tool::RunD88Tool(6, forced) : d88tool::RunD88Tool(5, plain);
}

void CheckImage(const std::string& path, int32_t image, bool exists) {
  static const std::string out = d88fuzz::ScratchFile("flat.img");
  std::remove(out.c_str());
  const int plain = Flatten(path, image, out, false);
  const std::optional<d88test::Bytes> plainBytes = d88test::ReadFile(out);
  if (!exists) {
    Check(plain == d88tool::kExitUsage && !plainBytes);
    return;
  }
  Check(plain == d88tool::kExitOk || plain == d88tool::kExitProblems);
  Check((plain == d88tool::kExitOk) == plainBytes.has_value());
  std::remove(out.c_str());
  const int forced = Flatten(path, image, out, true);
  const std::optional<d88test::Bytes> forcedBytes = d88test::ReadFile(out);
  Check(forced == d88tool::kExitOk || forced == d88tool::kExitProblems);
  Check((forced == d88tool::kExitOk) == forcedBytes.has_value());
  if (plain == d88tool::kExitOk) Check(forced == d88tool::kExitOk && forcedBytes == plainBytes);
  std::remove(out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = d88fuzz::WriteInput(data, size);
  int32_t count = 0;
  {
    d88::D88File d88;
    Check(d88.Open(path.c_str()));
    count = d88.DiskCount();
  }
  CheckImage(path, 0, count > 0);
  if (count > 1) CheckImage(path, count - 1, true);
  return 0;
}
