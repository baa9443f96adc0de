// libFuzzer target: arbitrary bytes as a D88 file, through the reader, the whole of d88cut,
// and d88tool's walk, report, renderings and flatten.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "d88/d88_file.h"
#include "d88_image_builder.h"
#include "d88cut.h"
#include "d88tool.h"
#include "render.h"
#include "report.h"
#include "temp_dir.h"

namespace {

// Output files go to a scratch directory that is the current one for the whole run.
const std::string& InputPath() {
  static d88test::TempDir scratch("d88cut-fuzz");
  static const std::string path = [] {
    std::filesystem::current_path(scratch.path());
    return scratch.File("input.d88");
  }();
  return path;
}

// Each read gets a buffer of exactly the size it is allowed to fill, so that a write past
// it is caught.
void ReadSector(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                int32_t limit) {
  std::vector<uint8_t> dest(static_cast<size_t>(limit));
  const int32_t got = d88.ReadSector(track, c, h, r, n, dest.data(), limit);
  if (got < 0 || got > limit) __builtin_trap();
}

// ReadSectors as one ReadSector per piece, stepping as the run does: what the one walk per
// track must give, byte for byte.
int32_t ReadSectorsPieceByPiece(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r,
                                int32_t n, uint8_t* dest, int32_t length, int32_t first,
                                int32_t last) {
  if (n < 0 || n > 23) return 0;
  int32_t pieceSize = 128 << n;
  int32_t total = 0;
  while (total < length) {
    if (length - total < pieceSize) pieceSize = length - total;
    if (d88.ReadSector(track, c, h, r, n, dest + total, pieceSize) < pieceSize) return total;
    total += pieceSize;
    if (r == last) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = first;
    } else {
      ++r;
    }
  }
  return total;
}

void ReadSectors(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                 int32_t length, int32_t first = 1, int32_t last = 16) {
  std::vector<uint8_t> dest(static_cast<size_t>(length), 0xA5);
  const int32_t got = d88.ReadSectors(track, c, h, r, n, dest.data(), length);
  if (got < 0 || got > length) __builtin_trap();
  std::vector<uint8_t> reference(static_cast<size_t>(length), 0xA5);
  const int32_t expected =
      ReadSectorsPieceByPiece(d88, track, c, h, r, n, reference.data(), length, first, last);
  if (got != expected || dest != reference) __builtin_trap();
}

void ReadSectorIds(d88::D88File& d88, int32_t track, int32_t limit) {
  std::vector<uint8_t> dest(static_cast<size_t>(limit));
  const int32_t got = d88.ReadSectorIds(track, dest.data(), limit);
  if (got < 0 || got > limit || got % 4 != 0) __builtin_trap();
}

void DriveReader(const uint8_t* data, size_t size, const std::string& path) {
  d88::D88File d88;
  if (!d88.Open(path.c_str())) return;
  const int32_t count = d88.DiskCount();
  if (count < 0 || count > d88::kMaxDisks) __builtin_trap();
  for (int32_t index = -1; index <= count; ++index) {
    d88.SelectDisk(index);
    d88.SetSectorRange(1, 16);
    // The tracks and runs the tool reads.
    ReadSector(d88, 36, 18, 0, 5, 1, 256);
    ReadSector(d88, 67, 33, 1, 1, 1, 256);
    ReadSectors(d88, 36, 18, 0, 5, 1, 1536);
    ReadSectors(d88, 67, 33, 1, 1, 1, 4096);
    ReadSectorIds(d88, 36, 64);
    // Tracks, IDs, limits and ranges taken from the input's last bytes.
    for (size_t k = 0; k + 8 <= size && k < 64; k += 8) {
      const uint8_t* p = data + size - 8 - k;
      const int32_t track = p[0] - 40;  // -40 to 215: past both ends of the table
      d88.SetSectorRange(p[5] % 20, p[6] % 20);
      ReadSector(d88, track, p[1], p[2], p[3], p[4] % 8, p[7] * 3);
      ReadSectors(d88, track, p[1], p[2], p[3], p[4] % 26, p[7] * 64, p[5] % 20, p[6] % 20);
      d88.SetSectorRange(1, 16);
      ReadSectors(d88, track, p[1], p[2], p[3], p[4] % 4, p[7] * 37);
      ReadSectorIds(d88, track, p[6] * 5);
    }
    if (d88.MediaType() < -1 || d88.MediaType() > 255) __builtin_trap();
    if (d88.WriteProtect() < -1 || d88.WriteProtect() > 255) __builtin_trap();
    for (int32_t track = -1; track <= d88::kTrackCount; ++track) {
      const int64_t position = d88.TrackPosition(track);
      if (position < -1) __builtin_trap();
      if (position >= 0 && d88.TrackOffset(track) == 0) __builtin_trap();
    }
  }
  d88.Open(nullptr);
}

// d88tool's report of the file, both renderings, and every problem placed in the file.
void DriveReport(const std::string& path, size_t size) {
  d88::D88File d88;
  if (!d88.Open(path.c_str())) return;
  // Every record kept, or none, by turns: the walk is the same.
  {
    const bool keepRecords = size % 2 == 0;
    const d88tool::FileReport report = d88tool::GatherReport(d88, size, keepRecords);
    if (report.images.size() > static_cast<size_t>(d88::kMaxDisks)) __builtin_trap();
    for (const d88tool::Problem& problem : report.AllProblems()) {
      if (problem.kind.empty() || problem.image >= d88::kMaxDisks ||
          problem.track >= d88::kTrackCount) {
        __builtin_trap();
      }
    }
    for (const d88tool::ImageInfo& image : report.images) {
      if (image.cutBytes < 0 || (image.verdict == nullptr && image.cutBytes != 0)) {
        __builtin_trap();
      }
    }
    if (d88tool::InfoText(report, path, keepRecords).empty()) __builtin_trap();
    if (d88tool::ReportJson(report, keepRecords).dump().empty()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  if (!d88test::WriteFile(path, d88test::Bytes(data, data + size))) __builtin_trap();
  DriveReader(data, size, path);
  DriveReport(path, size);
  const char* flatten[] = {"d88tool", "flatten", "--force", path.c_str(), "0", "flat.img", nullptr};
  d88tool::RunD88Tool(6, flatten);
  // The whole run, automatic and with every disk letter.
  for (const char* letter : {"", "a", "b", "c"}) {
    const char* argv[] = {"d88cut", path.c_str(), letter, nullptr};
    RunD88Cut(letter[0] == '\0' ? 2 : 3, argv);
  }
  return 0;
}
