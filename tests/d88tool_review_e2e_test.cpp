// d88tool run as a user would on small disks that each show one way a command once went
// wrong: what it writes, where, and what it says, compared byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "d88_image_builder.h"
#include "e2e_config.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;
using d88test::N88Disk;
using d88test::N88Media;
using d88test::N88Name;

const std::vector<std::string> kLauncher = D88CUT_E2E_LAUNCHER;
const std::string kLineEnd = D88CUT_E2E_LINE_END;

std::string Line(const std::string& text) { return text + kLineEnd; }
Bytes Padded(Bytes bytes) {
  bytes.resize(bytes.empty() ? 256 : (bytes.size() + 255) / 256 * 256, 0);
  return bytes;
}

class D88ToolReviewTest : public ::testing::Test {
 protected:
  d88test::ProcessResult Tool(const std::vector<std::string>& args) {
    std::vector<std::string> command = kLauncher;
    command.push_back(D88TOOL_E2E_EXE);
    command.insert(command.end(), args.begin(), args.end());
    d88test::ProcessResult result = d88test::RunProcess(command, dir_.path().string());
    EXPECT_TRUE(result.started) << "could not run d88tool";
    return result;
  }
  void Put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(d88test::WriteFile(dir_.File(name), bytes));
  }
  std::optional<Bytes> Output(const std::string& name) {
    return d88test::ReadFile(dir_.File(name));
  }

  d88test::TempDir dir_{"d88tool review e2e"};
};

// A file whose name on the disk is "-" is a file of that name in the current folder, as any
// other name is; "-" names standard output only when the user types it as OUT.
TEST_F(D88ToolReviewTest, GetWithoutOutWritesAFileNamedDashAsAFile) {
  N88Disk disk(N88Media::k2D);
  const Bytes content = d88test::PatternData(4, 0, 0, 300);
  disk.Save(N88Name("-"), 0x80, content);
  Put("disk.d88", disk.disk.Build());
  const d88test::ProcessResult result = Tool({"get", "disk.d88", "0", "-"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Output("-"), Padded(content));
}

// Windows and macOS take a name in upper and in lower case as one, also for the full-width
// Latin, the Greek, the Cyrillic letters and the Roman numerals that Shift_JIS names hold:
// each second spelling is numbered, so that no file of --all replaces another.
TEST_F(D88ToolReviewTest, GetAllNumbersNamesThatDifferOnlyInTheCaseOfAnyLetter) {
  const struct {
    Bytes upper;
    Bytes lower;
    std::string upperName;
    std::string lowerName;
  } cases[] = {
      {{0x82, 0x60}, {0x82, 0x81}, "\xEF\xBC\xA1", "\xEF\xBD\x81"},  // full-width A, a
      {{0x83, 0x9F}, {0x83, 0xBF}, "\xCE\x91", "\xCE\xB1"},          // alpha
      {{0x84, 0x40}, {0x84, 0x70}, "\xD0\x90", "\xD0\xB0"},          // Cyrillic A
      {{0x87, 0x54}, {0xFA, 0x40}, "\xE2\x85\xA0", "\xE2\x85\xB0"},  // Roman one
  };
  N88Disk disk(N88Media::k2D);
  std::vector<std::pair<std::string, Bytes>> expected;
  std::string messages;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Bytes upper = d88test::PatternData(7, 0, 0, static_cast<int32_t>(2 * i + 1) * 100);
    const Bytes lower = d88test::PatternData(7, 0, 0, static_cast<int32_t>(2 * i + 2) * 100);
    disk.Save(N88Name(std::string(cases[i].upper.begin(), cases[i].upper.end())), 0x80, upper);
    disk.Save(N88Name(std::string(cases[i].lower.begin(), cases[i].lower.end())), 0x80, lower);
    expected.emplace_back(cases[i].upperName, Padded(upper));
    expected.emplace_back(cases[i].lowerName + "~2", Padded(lower));
    messages += Line("d88tool: image 0 file \"" + cases[i].lowerName + "\": written as " +
                     cases[i].lowerName + "~2");
  }
  Put("disk.d88", disk.disk.Build());
  const d88test::ProcessResult result = Tool({"get", "disk.d88", "0", "--all", "out"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, messages);
  for (const auto& [name, content] : expected) EXPECT_EQ(Output("out/" + name), content) << name;
}

}  // namespace

TEST_F(D88ToolReviewTest, FileReadsStopAtTheFilesBudget) {
  // 138 of the files are looked for on the shared run of 5,000 records: more than eight
  // walks of every record the file holds. The reads end there, and say so.
  Put("disk.d88", d88test::N88DiskOfLongWalks());
  const std::string limit = Line(
      "d88tool: the reads walked each record of the file eight times, the most they may; the "
      "reads left found nothing (tracks that no sector count ends)");
  const d88test::ProcessResult ls = Tool({"ls", "disk.d88"});
  EXPECT_EQ(ls.err, limit);
  EXPECT_EQ(ls.exitStatus, 2);
  // Files read before the budget ran out show their addresses; the rest show none.
  EXPECT_NE(
      ls.out.find("machine  -                             256         1      0  C000  C00F  M0"),
      std::string::npos);
  EXPECT_NE(ls.out.find("  -     -     M139"), std::string::npos);

  const d88test::ProcessResult all = Tool({"get", "disk.d88", "0", "--all", "files"});
  EXPECT_EQ(all.exitStatus, 2);
  ASSERT_GE(all.err.size(), limit.size());
  EXPECT_EQ(all.err.substr(all.err.size() - limit.size()), limit);
}

TEST_F(D88ToolReviewTest, ATrackThatSharesRecordsPastTheImagesEndCountsThem) {
  // Tracks 0 and 1 of one image start at the same records; the image ends after the second
  // of track 0's four records.
  d88test::Disk disk;
  for (uint8_t r = 1; r <= 4; ++r) {
    d88test::Sector sector;
    sector.r = r;
    sector.data = Bytes(256, r);
    disk.tracks[0].sectors.push_back(sector);
  }
  disk.diskSize = 0x2B0 + 2 * (16 + 256);
  disk.trackOffsets[1] = 0x2B0;
  Put("disk.d88", disk.Build());
  const d88test::ProcessResult info = Tool({"info", "disk.d88"});
  EXPECT_NE(
      info.out.find(
          "  track 0 at image offset 688: 4 records of 256 bytes, 2 of them past the image's end"),
      std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  track 1 at image offset 688: the records of image 0 track 0, 4 "
                          "records of 256 bytes, 2 "
                          "of them past the image's end"),
            std::string::npos)
      << info.out;
}

TEST_F(D88ToolReviewTest, AMachineFileWhoseFirstSectorIsShortShowsNoAddresses) {
  // Cluster 10 of a 2D disk is track 5, sectors 1 to 8: sector 1 holds 2 bytes, half the
  // header's 4.
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("SHORT"), 0x01, Bytes{0x00, 0xC0, 0x0F, 0xC0}, {10});
  disk.Save(N88Name("WHOLE"), 0x01, Bytes{0x00, 0xD0, 0x1F, 0xD0}, {11});
  for (d88test::Sector& sector : disk.disk.tracks[5].sectors) {
    if (sector.r == 1) sector.data.resize(2);
  }
  Put("disk.d88", disk.disk.Build());
  const d88test::ProcessResult ls = Tool({"ls", "disk.d88"});
  EXPECT_EQ(ls.exitStatus, 0);
  EXPECT_NE(ls.out.find(Line("machine  -                             256         1     10  -     "
                             "-     SHORT")),
            std::string::npos)
      << ls.out;
  EXPECT_NE(ls.out.find(Line("machine  -                             256         1     11  D000  "
                             "D01F  WHOLE")),
            std::string::npos)
      << ls.out;
}

namespace {

void PutLe16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
  PutLe16(bytes, at, value & 0xFFFF);
  PutLe16(bytes, at + 2, value >> 16);
}

// 64 2HD images of a bare header each, whose system track (70) starts at the next header:
// each header also reads as a record whose data leads to the next one, so every image's
// walk of its system track runs through the later headers and 1,000 records that no sector
// count ends, to a directory and FAT at the end of the file.
Bytes ImagesOfOneLongSystemTrack() {
  Bytes file;
  for (int32_t image = 0; image < 64; ++image) {
    Bytes header(688, 0);
    PutLe16(header, 4, 0xFFFF);     // as a record: a sector count no walk reaches
    PutLe16(header, 14, 688 - 16);  // and data up to the next header
    header[0x1B] = 0x20;            // 2HD
    PutLe32(header, 0x1C, 688);
    PutLe32(header, 0x20 + 70 * 4, 688);
    file.insert(file.end(), header.begin(), header.end());
  }
  Bytes filler(16, 0);
  PutLe16(filler, 4, 1);
  for (int32_t i = 0; i < 1000; ++i) file.insert(file.end(), filler.begin(), filler.end());
  Bytes fat(256, 0xFF);
  for (const int32_t reserved : {0, 1, 70}) fat[static_cast<size_t>(reserved)] = 0xFE;
  for (int32_t r = 1; r <= 26; ++r) {
    if (r == 23) continue;  // the ID sector, which the file system does not need
    Bytes sector(16, 0);
    sector[0] = 35;
    sector[2] = static_cast<uint8_t>(r);
    sector[3] = 1;
    PutLe16(sector, 4, 1);
    PutLe16(sector, 14, 256);
    file.insert(file.end(), sector.begin(), sector.end());
    const Bytes& data = r >= 24 ? fat : Bytes(256, 0xFF);
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

}  // namespace

TEST_F(D88ToolReviewTest, SystemTrackReadsOfAllImagesShareOneBudget) {
  // Each image's read walks most of the file: after eight walks of every record the later
  // images' file systems are not read, and say so.
  Put("disk.d88", ImagesOfOneLongSystemTrack());
  const d88test::ProcessResult info = Tool({"info", "disk.d88"});
  EXPECT_EQ(info.exitStatus, 0);
  EXPECT_NE(info.out.find("  N88-BASIC file system: 2HD layout, 0 files"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  N88-BASIC file system: none (not read (see problems))"),
            std::string::npos);
  const std::string lastImage = info.out.substr(info.out.rfind("image 63 at offset"));
  EXPECT_NE(lastImage.find("  N88-BASIC file system: none (not read (see problems))"),
            std::string::npos)
      << lastImage;
  EXPECT_NE(lastImage.find("image 63: the file system was not read: the tracks of this file "
                           "overlap so much that its records have been walked 8 times over "
                           "already [walk-limit]"),
            std::string::npos)
      << lastImage;
}
