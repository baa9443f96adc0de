#include "d88cut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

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

TEST(RunD88CutTest, UsageWithNoProgramName) {
  const char* argv[] = {nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunD88Cut(0, argv), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: d88cut [d88file] (DiskNo.)\n");
}

}  // namespace
