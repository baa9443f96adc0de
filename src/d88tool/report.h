// What d88tool finds in a D88 file: gathered once from the reader, then printed as text or
// JSON and judged by `check`. No fact is computed by a printer.

#ifndef D88CUT_D88TOOL_REPORT_H_
#define D88CUT_D88TOOL_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "d88/d88_file.h"
#include "known_disks.h"

namespace d88tool {

// One structural problem. `image`, `track` and `record` (position from 1) are -1 where they
// do not apply.
struct Problem {
  std::string kind;
  int32_t image = -1;
  int32_t track = -1;
  int32_t record = -1;
  std::string message;
};

struct RecordInfo {
  d88::SectorHeader header;
  int64_t offset = 0;  // file position of the record's sector header
};

struct TrackInfo {
  int32_t index = 0;
  uint32_t offset = 0;   // the track table entry as stored
  bool refused = false;  // the reads ignore the track
  int32_t recordCount = 0;
  std::vector<int32_t> dataLengths;  // the distinct data lengths, in the order first seen
  std::vector<RecordInfo> records;   // kept only when asked for
  bool recordsOmitted = false;       // asked for, but past the most records kept
  bool holdsDiskAId = false;         // a record with Disk A's identification sector ID
  bool holdsDiskBId = false;         // likewise Disk B's
};

// An identification read of one known disk on one image.
struct Identification {
  int32_t bytes = 0;           // what ReadSector gave, 0 to 256
  std::optional<int32_t> sum;  // only for a whole 256-byte read
  bool matches = false;
  // Where the sector is not on its track: the other tracks that hold a record of its ID.
  std::vector<int32_t> foundOnTracks;
};

struct ImageInfo {
  int32_t index = 0;
  uint32_t offset = 0;
  uint32_t diskSize = 0;
  std::vector<uint8_t> name;  // up to the first zero byte, at most 16
  int32_t mediaType = 0;
  int32_t writeProtect = 0;
  std::vector<TrackInfo> tracks;  // the tracks present, in index order
  Identification diskA;
  Identification diskB;
  const KnownDisk* verdict = nullptr;  // what d88cut takes without a disk letter
  int32_t cutBytes = 0;                // what its cut reads in whole sectors
  std::vector<Problem> problems;
};

struct FileReport {
  uint64_t fileSize = 0;
  std::vector<ImageInfo> images;
  std::vector<Problem> problems;  // those of the file as a whole

  // Every problem, file-level first, then each image's in order.
  std::vector<Problem> AllProblems() const;
};

// The most records a report keeps in all: a crafted file could otherwise ask for more memory
// than any machine has. Far beyond any real disk.
constexpr int64_t kMostRecordsKept = int64_t{1} << 22;

// Walks every image of the open `d88` (a file of `fileSize` bytes) and reports it, keeping
// the records of every track (up to kMostRecordsKept) when `keepRecords` is set.
FileReport GatherReport(d88::D88File& d88, uint64_t fileSize, bool keepRecords);

// Reports image `index` (0 to DiskCount() - 1) of the open `d88` into `out` and leaves it
// selected; false when it cannot be selected. Records are kept while `*recordBudget` (null:
// none) is above 0, and each one kept counts it down.
bool GatherImage(d88::D88File& d88, int32_t index, uint64_t fileSize, int64_t* recordBudget,
                 ImageInfo* out);

// Walks track `track` of the selected disk of `d88`, image `image`, as the sector reads do,
// but bounded by the image: the walk ends after the record whose position (from 1) equals
// its own sector count, at a record with sector count 0, where no whole header can be read,
// or where the next record would begin at or past `imageEnd`. Problems of the walk go to
// `problems`. Records are kept as GatherImage says.
TrackInfo WalkTrack(d88::D88File& d88, int32_t image, int32_t track, uint64_t imageEnd,
                    uint64_t fileSize, int64_t* recordBudget, std::vector<Problem>& problems);

// The name as printable ASCII: bytes 0x20 to 0x7E as they are, others as \xNN.
std::string PrintableName(const std::vector<uint8_t>& name);
// The name's bytes in lower-case hex.
std::string HexName(const std::vector<uint8_t>& name);
// "2D", "2DD", "2HD", "1D" or "1DD" for the known media type bytes, else null.
const char* MediaName(int32_t mediaType);

}  // namespace d88tool

#endif  // D88CUT_D88TOOL_REPORT_H_
