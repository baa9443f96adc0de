// The geometry of a raw image: the vote among tracks, and how one track lies in it.

#include "disk/raw_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using d88disk::GeometryVote;
using d88disk::LayOutTrack;
using d88disk::RawGeometry;
using d88disk::RawRecord;
using d88disk::RawTrackLayout;

// Sectors `first` to `last` of one track of a two-sided disk (track index `track`), each of
// `length` bytes, all held by the file.
std::vector<RawRecord> Sectors(int32_t track, int32_t first, int32_t last, int32_t length = 256) {
  std::vector<RawRecord> records;
  for (int32_t r = first; r <= last; ++r) {
    RawRecord record;
    record.c = static_cast<uint8_t>(track / 2);
    record.h = static_cast<uint8_t>(track % 2);
    record.r = static_cast<uint8_t>(r);
    record.dataLength = length;
    record.available = static_cast<uint64_t>(length);
    records.push_back(record);
  }
  return records;
}

std::vector<std::string> Texts(const RawTrackLayout& layout) {
  std::vector<std::string> texts;
  for (const d88disk::Misfit& misfit : layout.misfits) {
    texts.push_back(std::string(misfit.label) + ": " + misfit.text);
  }
  return texts;
}

TEST(RawGeometryTest, MostTracksChooseTheHighestSectorAndMostRecordsTheLength) {
  GeometryVote vote;
  vote.AddTrack(Sectors(0, 1, 16));
  vote.AddTrack(Sectors(1, 1, 16));
  vote.AddTrack(Sectors(2, 1, 26, 128));  // 26 records outvote 16 on the length, not on R
  std::vector<RawRecord> copies = Sectors(3, 1, 16);
  copies.push_back(copies.front());  // a second copy of sector 1 adds no sector
  vote.AddTrack(copies);
  const RawGeometry geometry = vote.Result();
  EXPECT_EQ(geometry.sectorsPerTrack, 16);
  EXPECT_EQ(geometry.sectorSize, 256);
}

TEST(RawGeometryTest, ATieGoesToTheValueThatReachedTheTopCountFirst) {
  GeometryVote vote;
  vote.AddTrack(Sectors(0, 1, 9, 512));
  vote.AddTrack(Sectors(1, 1, 8, 1024));
  vote.AddTrack(Sectors(2, 1, 8, 512));   // 8 reaches two tracks first, 512 17 records
  vote.AddTrack(Sectors(3, 1, 9, 1024));  // 9 and 1,024 only tie them
  EXPECT_EQ(vote.Result().sectorsPerTrack, 8);
  EXPECT_EQ(vote.Result().sectorSize, 512);
}

TEST(RawGeometryTest, RecordsPastTheImageAndEmptyTracksCastNoVote) {
  GeometryVote vote;
  std::vector<RawRecord> past = Sectors(0, 1, 30, 64);
  for (RawRecord& record : past) record.pastImageEnd = true;
  vote.AddTrack(past);
  vote.AddTrack({});
  EXPECT_EQ(vote.Result().sectorsPerTrack, 0);
  EXPECT_EQ(vote.Result().sectorSize, 0);
}

TEST(RawGeometryTest, EachMisfitOfATrackIsNamedAndTheFirstCopyFillsItsSector) {
  const RawGeometry geometry{4, 256};
  std::vector<RawRecord> records = Sectors(5, 1, 4);
  records[1].dataLength = 128;                      // sector 2: short
  records[2].available = 100;                       // sector 3: the file ends in it
  records[3].c = 9;                                 // sector 4: names another cylinder
  std::vector<RawRecord> extra = Sectors(5, 0, 0);  // sector 0
  records.insert(records.end(), extra.begin(), extra.end());
  extra = Sectors(5, 5, 5);  // one past the last
  records.insert(records.end(), extra.begin(), extra.end());
  records.push_back(records.front());  // a second copy of sector 1
  records.back().pastImageEnd = false;
  RawRecord past = records.front();
  past.pastImageEnd = true;
  records.push_back(past);

  const RawTrackLayout layout = LayOutTrack(5, &records, geometry, true);
  EXPECT_EQ(layout.source, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Texts(layout),
            (std::vector<std::string>{
                "gap: track 5 sector 2 holds 128 bytes, not 256",
                "gap: track 5 sector 3: the file ends after 100 of its 256 bytes",
                "misfit: track 5 sector 4 names cylinder 9 head 1, not cylinder 2 head 1",
                "misfit: track 5 holds sector 0 outside 1 to 4; it is left out",
                "misfit: track 5 holds sector 5 outside 1 to 4; it is left out",
                "duplicate: track 5 holds sector 1 more than once; the first is used, the "
                "duplicate left out",
                "misfit: track 5: 1 record past the image's end is left out",
            }));
}

TEST(RawGeometryTest, MissingSectorsAndTracksAreGaps) {
  const RawGeometry geometry{3, 256};
  const std::vector<RawRecord> middle = Sectors(0, 2, 2);
  const RawTrackLayout holes = LayOutTrack(0, &middle, geometry, true);
  EXPECT_EQ(holes.source, (std::vector<int32_t>{-1, 0, -1}));
  EXPECT_EQ(Texts(holes), (std::vector<std::string>{"gap: track 0 sector 1 is missing",
                                                    "gap: track 0 sector 3 is missing"}));

  const RawTrackLayout missing = LayOutTrack(7, nullptr, geometry, true);
  EXPECT_EQ(missing.source, (std::vector<int32_t>{-1, -1, -1}));
  ASSERT_EQ(missing.misfits.size(), 1u);
  EXPECT_EQ(missing.misfits[0].missingTrack, 7);
  EXPECT_EQ(Texts(missing), (std::vector<std::string>{"gap: track 7 is missing"}));
}

TEST(RawGeometryTest, OneSidedDisksHoldAnyCylinderAndHead) {
  const RawGeometry geometry{2, 256};
  std::vector<RawRecord> records = Sectors(3, 1, 2);
  records[0].c = 40;
  EXPECT_TRUE(LayOutTrack(3, &records, geometry, false).misfits.empty());
  EXPECT_EQ(LayOutTrack(3, &records, geometry, true).misfits.size(), 1u);
}

}  // namespace
