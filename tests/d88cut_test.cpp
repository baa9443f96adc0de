#include "d88cut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "d88_image_builder.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;

TEST(SectorChecksumTest, SumsTheFirst256BytesAsUnsigned) {
  struct Case {
    const char* label;
    Bytes block;
    int32_t sum;
  };
  Bytes ramp(257);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  Bytes diskA = d88test::PatternData(1, 2, 3, 256);
  d88test::TuneSum256(diskA, 32976);
  Bytes diskB = d88test::PatternData(4, 5, 6, 256);
  d88test::TuneSum256(diskB, 35824);
  Bytes beyond(300, 0);
  beyond[256] = 0xFF;
  const Case cases[] = {
      {"zero", Bytes(256, 0), 0},
      {"every byte 0xFF", Bytes(256, 0xFF), 65280},
      {"0 to 255, byte 256 not counted", ramp, 32640},
      {"Disk A's sum", diskA, 32976},
      {"Disk B's sum", diskB, 35824},
      {"bytes after the first 256", beyond, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SectorChecksum(c.block.data()), c.sum) << c.label;
}

// CutFile on theD88File, in a fresh current directory.
class CutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    theD88File.Open(nullptr);
    std::filesystem::current_path(previousDir_);
  }
  void Load(const d88test::Disk& disk) {
    ASSERT_TRUE(d88test::WriteFile("image.d88", disk.Build()));
    ASSERT_TRUE(theD88File.Open("image.d88"));
    ASSERT_TRUE(theD88File.SelectDisk(0));
    theD88File.SetSectorRange(1, 16);
  }

  d88test::TempDir dir_;
  std::filesystem::path previousDir_;
};

TEST_F(CutFileTest, WritesTheSliceAtTheCutOffset) {
  const d88test::Disk disk = d88test::FormattedDisk(3);
  Load(disk);
  EXPECT_EQ(CutFile("OUT", 36, 18, 0, 5, 1, 256, 512), CutResult::kWritten);
  EXPECT_EQ(d88test::ReadFile("OUT"), d88test::SectorRun(disk, 36, 6, 2));
}

TEST_F(CutFileTest, ZeroesWhatARunStoppingPartWayDidNotRead) {
  d88test::Disk disk = d88test::FormattedDisk(3);
  disk.tracks[36].sectors.erase(disk.tracks[36].sectors.begin() + 6);  // sector 7
  Load(disk);
  std::memset(workBuffer, 0xAA, 4096);
  EXPECT_EQ(CutFile("OUT", 36, 18, 0, 5, 1, 0, 1536), CutResult::kWritten);
  Bytes expected = d88test::SectorRun(disk, 36, 5, 2);
  expected.resize(1536, 0);
  EXPECT_EQ(d88test::ReadFile("OUT"), expected);
}

TEST_F(CutFileTest, KeepsTheBytesOfAShortSector) {
  d88test::Disk disk = d88test::FormattedDisk(3);
  disk.Find(36, 6)->data.resize(100);
  Load(disk);
  std::memset(workBuffer, 0xAA, 4096);
  EXPECT_EQ(CutFile("OUT", 36, 18, 0, 5, 1, 0, 768), CutResult::kWritten);
  Bytes expected = d88test::SectorRun(disk, 36, 5, 1);
  const Bytes& partial = disk.Find(36, 6)->data;
  expected.insert(expected.end(), partial.begin(), partial.end());
  expected.resize(768, 0);
  EXPECT_EQ(d88test::ReadFile("OUT"), expected);
}

TEST_F(CutFileTest, CountsAShortCutFromTheCutOffset) {
  // The run stops after sectors 5 to 7; the file holds bytes 256 to 1279 of the run:
  // sectors 6 and 7, then zero.
  d88test::Disk disk = d88test::FormattedDisk(3);
  disk.tracks[36].sectors.erase(disk.tracks[36].sectors.begin() + 7);  // sector 8
  Load(disk);
  std::memset(workBuffer, 0xAA, 4096);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CutFile("OUT", 36, 18, 0, 5, 1, 256, 1024), CutResult::kWritten);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "d88cut: OUT: only 512 of 1024 bytes could be read in whole sectors; the rest is "
            "zero\n");
  Bytes expected = d88test::SectorRun(disk, 36, 6, 2);
  expected.resize(1024, 0);
  EXPECT_EQ(d88test::ReadFile("OUT"), expected);
}

TEST_F(CutFileTest, NothingReadLeavesTheFileUntouched) {
  Load(d88test::FormattedDisk(3));
  ASSERT_TRUE(d88test::WriteFile("OUT", {1, 2, 3}));
  EXPECT_EQ(CutFile("OUT", 36, 18, 0, 17, 1, 0, 1536), CutResult::kNothingRead);
  EXPECT_EQ(d88test::ReadFile("OUT"), Bytes({1, 2, 3}));
  EXPECT_EQ(CutFile("NEW", 36, 18, 0, 17, 1, 0, 1536), CutResult::kNothingRead);
  EXPECT_FALSE(std::filesystem::exists("NEW"));
}

TEST_F(CutFileTest, ReportsAFileThatCannotBeCreated) {
  Load(d88test::FormattedDisk(3));
  std::filesystem::create_directory("OUT");
  EXPECT_EQ(CutFile("OUT", 36, 18, 0, 5, 1, 0, 1536), CutResult::kFileError);
  EXPECT_TRUE(std::filesystem::is_directory("OUT"));
}

// ReadRun on a formatted disk with one change, from a buffer full of 0xAA.
TEST(ReadRunTest, ZeroesTheRestAndKeepsAShortSectorWhereTheRunStopped) {
  const d88test::Disk formatted = d88test::FormattedDisk(3);
  struct Case {
    const char* label;
    int32_t track, r;     // changed sector; track -1: none
    int32_t shortLength;  // its data length; -1: removed
    int32_t runTrack, c, h, runR, first, last, n, length;
    int32_t whole, shortBytes;
    int32_t stopTrack, stopC, stopH, stopR;  // where the run stopped
    Bytes expected;                          // the buffer's bytes after the read
  };
  const auto run = [&](int32_t track, int32_t r, int32_t count) {
    return d88test::SectorRun(formatted, track, r, count);
  };
  const auto with = [](Bytes bytes, const Bytes& tail, size_t size) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    bytes.resize(size, 0);
    return bytes;
  };
  const Bytes shortOf7 = d88test::Slice(run(36, 7, 1), 0, 100);
  const Bytes shortOf1 = d88test::Slice(run(37, 1, 1), 0, 40);
  const Case cases[] = {
      {"every sector", -1, 0, 0, 36, 18, 0, 5, 1, 16, 1, 1536, 1536, 0, 36, 18, 0, 5,
       run(36, 5, 6)},
      {"a last piece shorter than a sector", -1, 0, 0, 36, 18, 0, 5, 1, 16, 1, 600, 600, 0, 36, 18,
       0, 5, d88test::Slice(run(36, 5, 3), 0, 600)},
      {"sector 7 missing", 36, 7, -1, 36, 18, 0, 5, 1, 16, 1, 1536, 512, 0, 36, 18, 0, 7,
       with(run(36, 5, 2), {}, 1536)},
      {"sector 7 short", 36, 7, 100, 36, 18, 0, 5, 1, 16, 1, 1536, 512, 100, 36, 18, 0, 7,
       with(run(36, 5, 2), shortOf7, 1536)},
      {"the first sector short", 36, 5, 100, 36, 18, 0, 5, 1, 16, 1, 1536, 0, 100, 36, 18, 0, 5,
       with({}, d88test::Slice(run(36, 5, 1), 0, 100), 1536)},
      {"a short sector after the step to head 1", 37, 1, 40, 36, 18, 0, 15, 1, 16, 1, 1024, 512, 40,
       37, 18, 1, 1, with(run(36, 15, 2), shortOf1, 1024)},
      {"a short sector after a range's last", 37, 1, 40, 36, 18, 0, 7, 1, 8, 1, 1024, 512, 40, 37,
       18, 1, 1, with(run(36, 7, 2), shortOf1, 1024)},
      {"a short sector after the step to the next cylinder", 38, 1, 40, 37, 18, 1, 15, 1, 16, 1,
       1024, 512, 40, 38, 19, 0, 1,
       with(run(37, 15, 2), d88test::Slice(run(38, 1, 1), 0, 40), 1024)},
      {"a short sector at the first of a range from 3", 37, 3, 40, 36, 18, 0, 7, 3, 8, 1, 1024, 512,
       40, 37, 18, 1, 3, with(run(36, 7, 2), d88test::Slice(run(37, 3, 1), 0, 40), 1024)},
      {"a missing sector above a range's last", -1, 0, 0, 36, 18, 0, 15, 1, 8, 1, 1024, 512, 0, 36,
       18, 0, 17, with(run(36, 15, 2), {}, 1024)},
      {"a size code past 23", -1, 0, 0, 36, 18, 0, 5, 1, 16, 24, 512, 0, 0, 36, 18, 0, 5,
       Bytes(512, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    d88test::Disk disk = formatted;
    if (c.track >= 0 && c.shortLength < 0) disk.RemoveSector(c.track, static_cast<uint8_t>(c.r));
    if (c.track >= 0 && c.shortLength >= 0) {
      disk.Find(c.track, static_cast<uint8_t>(c.r))
          ->data.resize(static_cast<size_t>(c.shortLength));
    }
    d88test::TempDir dir;
    ASSERT_TRUE(d88test::WriteFile(dir.File("image.d88"), disk.Build()));
    d88::D88File d88;
    ASSERT_TRUE(d88.Open(dir.File("image.d88").c_str()));
    ASSERT_TRUE(d88.SelectDisk(0));
    Bytes buffer(static_cast<size_t>(c.length), 0xAA);
    const RunRead read =
        ReadRun(d88, c.runTrack, c.c, c.h, c.runR, c.n, c.first, c.last, buffer.data(), c.length);
    EXPECT_EQ(read.whole, c.whole);
    EXPECT_EQ(read.shortBytes, c.shortBytes);
    EXPECT_EQ(std::vector<int32_t>({read.track, read.c, read.h, read.r}),
              std::vector<int32_t>({c.stopTrack, c.stopC, c.stopH, c.stopR}));
    EXPECT_EQ(buffer, c.expected);
  }
}

TEST(RunD88CutTest, UsageWithNoProgramName) {
  const char* argv[] = {nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunD88Cut(0, argv), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: d88cut [d88file] (DiskNo.)\n");
}

#if defined(__linux__)
// Runs d88cut on `file` with its standard output sent to `output`; the exit status.
int RunWithStdout(const char* output, const char* file) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int target = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(target, 1);
  close(target);
  const char* argv[] = {"d88cut", file};
  testing::internal::CaptureStderr();
  const int status = RunD88Cut(2, argv);
  testing::internal::GetCapturedStderr();
  std::fflush(stdout);
  std::clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  return status;
}

// A run whose standard output could not be written fails; the next run in the same process
// starts clean.
TEST(RunD88CutTest, AFailedStandardOutputFailsOnlyItsOwnRun) {
  d88test::TempDir dir;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(d88test::WriteFile("disk.d88", d88test::DiskA().Build()));
  EXPECT_EQ(RunWithStdout("/dev/full", "disk.d88"), 1);
  EXPECT_EQ(RunWithStdout("stdout.txt", "disk.d88"), 0);
  theD88File.Open(nullptr);
  std::filesystem::current_path(previous);
}
#endif

}  // namespace
