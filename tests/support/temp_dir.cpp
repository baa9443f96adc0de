#include "temp_dir.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace d88test {

TempDir::TempDir(const std::string& label) {
  std::random_device device;
  std::mt19937_64 random(
      device() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::error_code error;
    path_ = base / (label + "-" + std::to_string(random() % 1000000000u));
    if (std::filesystem::create_directory(path_, error)) return;
  }
  std::fprintf(stderr, "cannot create a temporary directory under %s\n", base.string().c_str());
  std::abort();
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::File(const std::string& name) const {
  // UTF-8 both ways, as the programs and the tests take file names on every system.
  return (path_ / std::filesystem::u8path(name)).u8string();
}

}  // namespace d88test
