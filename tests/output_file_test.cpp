#include "output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <csignal>
#endif

#include "d88_image_builder.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;

TEST(OutputFileTest, EndsAsThePiecesWhateverStoodThere) {
  // Pieces, an empty one among them, over no file and files shorter, as long and longer,
  // with the size told in advance (a file no longer is overwritten in place) or not.
  const Bytes first = d88test::PatternData(1, 2, 3, 300);
  const Bytes second = d88test::PatternData(4, 5, 6, 200);
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  d88test::TempDir dir;
  const std::string out = dir.File("OUT");
  for (const int64_t size : {int64_t{500}, int64_t{-1}}) {
    for (const int earlier : {-1, 0, 10, 500, 5000}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", earlier " + std::to_string(earlier));
      std::filesystem::remove(out);
      if (earlier >= 0) {
        ASSERT_TRUE(d88test::WriteFile(out, Bytes(size_t(earlier), 0x5A)));
      }
      OutputFile file;
      ASSERT_EQ(OpenOutputFile(out.c_str(), InputFile(), size, &file).status,
                OutputStatus::kWritten);
      EXPECT_EQ(file.inPlace, size >= 0 && earlier >= 0 && earlier <= 500);
      EXPECT_TRUE(WriteOutputPiece(&file, first.data(), first.size()));
      EXPECT_TRUE(WriteOutputPiece(&file, nullptr, 0));
      EXPECT_TRUE(WriteOutputPiece(&file, second.data(), second.size()));
      const OutputResult result = CloseOutputFile(&file);
      EXPECT_EQ(result.status, OutputStatus::kWritten);
      EXPECT_EQ(result.error, 0);
      EXPECT_EQ(d88test::ReadFile(out), expected);
    }
  }
}

#if defined(__linux__)
// Once a piece fails, no later piece reaches the file, even where it could: the file holds a
// first part of the pieces and nothing after a gap.
TEST(OutputFileTest, NothingIsWrittenAfterAFailedPiece) {
  d88test::TempDir dir;
  const std::string out = dir.File("OUT");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < 4096) GTEST_SKIP() << "file size limit";
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  OutputFile file;
  ASSERT_EQ(OpenOutputFile(out.c_str(), InputFile(), -1, &file).status, OutputStatus::kWritten);
  const Bytes piece(1500, 0x11);
  const bool first = WriteOutputPiece(&file, piece.data(), piece.size());
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  const bool second = WriteOutputPiece(&file, piece.data(), 100);
  const OutputResult result = CloseOutputFile(&file);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(file.written, 1000u);
  EXPECT_EQ(result.status, OutputStatus::kNotWritten);
  EXPECT_EQ(result.error, EFBIG);
  EXPECT_EQ(d88test::ReadFile(out), Bytes(1000, 0x11));
}
#endif

TEST(OutputFileTest, NeverOpensTheInputOrWhatCannotBeAFile) {
  d88test::TempDir dir;
  const std::string input = dir.File("disk.d88");
  ASSERT_TRUE(d88test::WriteFile(input, Bytes(700, 1)));
  std::filesystem::create_directory(dir.path() / "folder");
  const uint8_t byte = 7;
  struct Case {
    std::string path;
    OutputStatus status;
  };
  std::vector<Case> cases = {
      {input, OutputStatus::kIsInput},
      {dir.File("folder"), OutputStatus::kNotCreated},
  };
  std::error_code error;
  std::filesystem::create_hard_link(input, dir.path() / "linked", error);
  if (!error) cases.push_back({dir.File("linked"), OutputStatus::kIsInput});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OutputResult result =
        WriteOutputFile(c.path.c_str(), DescribeInput(input.c_str()), &byte, 1);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error != 0, c.status == OutputStatus::kNotCreated);
  }
  EXPECT_EQ(d88test::ReadFile(input), Bytes(700, 1));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
}

}  // namespace
