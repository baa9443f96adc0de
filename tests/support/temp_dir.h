// A fresh, empty directory for one test, removed with everything in it at the end.

#ifndef D88CUT_TESTS_SUPPORT_TEMP_DIR_H_
#define D88CUT_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace d88test {

class TempDir {
 public:
  // `label` becomes part of the directory's name (it may hold a space).
  explicit TempDir(const std::string& label = "d88cut-test");
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` (UTF-8) inside the directory, as a UTF-8 string.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace d88test

#endif  // D88CUT_TESTS_SUPPORT_TEMP_DIR_H_
