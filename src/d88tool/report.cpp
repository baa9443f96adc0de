#include "report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "d88/d88_file.h"
#include "known_disks.h"

namespace d88tool {

namespace {

// A walk can only be ended by a record whose position equals its sector count, at most
// 65,535; past that many records nothing but the image's end stops it.
constexpr int32_t kMostRecordsACountEnds = 65535;

std::string Format(const char* format, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b), static_cast<unsigned long long>(c));
  return text;
}

void Add(std::vector<Problem>& problems, const char* kind, int32_t image, int32_t track,
         int32_t record, const std::string& message) {
  problems.push_back(Problem{kind, image, track, record, message});
}

using SectorId = std::tuple<uint8_t, uint8_t, uint8_t, uint8_t>;

// Checks of one walked track that need all of its records: counts, sizes and duplicates.
class TrackChecker {
 public:
  TrackChecker(int32_t imageIndex, int32_t trackIndex) : image(imageIndex), track(trackIndex) {}

  void Record(int32_t position, const d88::SectorHeader& header, std::vector<Problem>& problems) {
    if (position == 1) {
      firstCount = header.sectorCount;
    } else if (header.sectorCount != firstCount && !countsDisagree) {
      countsDisagree = true;
      Add(problems, "count-mismatch", image, track, position,
          Format("sector count %llu differs from the first record's %llu", header.sectorCount,
                 static_cast<uint64_t>(firstCount)));
    }
    const uint64_t nominal = header.n < 10 ? (uint64_t{128} << header.n) : 0;
    if (static_cast<uint64_t>(header.dataLength) != nominal && Counts(sizeMismatches)) {
      Add(problems, "size-mismatch", image, track, position,
          header.n < 10 ? Format("data length %llu is not %llu (128 << %llu)", header.dataLength,
                                 nominal, header.n)
                        : Format("data length %llu does not fit size code %llu", header.dataLength,
                                 header.n));
    }
    const SectorId id{header.c, header.h, header.r, header.n};
    if (!seen.insert(id).second && Counts(duplicates)) {
      Add(problems, "duplicate-id", image, track, position,
          Format("sector ID (%llu, %llu, %llu", header.c, header.h, header.r) +
              Format(", %llu) is on the track before; reads find only the first", header.n));
    }
  }

  void End(int32_t recordCount, std::vector<Problem>& problems) const {
    if (recordCount > 0 && !countsDisagree && firstCount != 0 && firstCount != recordCount) {
      Add(problems, "count-mismatch", image, track, -1,
          Format("the records' sector count %llu differs from the %llu records listed",
                 static_cast<uint64_t>(firstCount), static_cast<uint64_t>(recordCount)));
    }
    const char* kinds[] = {"size-mismatch", "duplicate-id"};
    const int64_t counts[] = {sizeMismatches, duplicates};
    for (int kind = 0; kind < 2; ++kind) {
      if (counts[kind] > kMostListedPerTrack) {
        Add(problems, kinds[kind], image, track, -1,
            Format("and %llu more records of this track, not listed one by one",
                   static_cast<uint64_t>(counts[kind] - kMostListedPerTrack)));
      }
    }
  }

 private:
  // A damaged track can have a problem in every record: the first few are listed, the rest
  // counted, so that a crafted file cannot fill memory with problems.
  static constexpr int64_t kMostListedPerTrack = 16;

  static bool Counts(int64_t& count) { return ++count <= kMostListedPerTrack; }

  int64_t sizeMismatches = 0;
  int64_t duplicates = 0;
  int32_t image;
  int32_t track;
  int32_t firstCount = 0;
  bool countsDisagree = false;
  std::set<SectorId> seen;
};

bool HasId(const d88::SectorHeader& header, const KnownDisk& disk) {
  return header.c == disk.c && header.h == disk.h && header.r == disk.r && header.n == disk.n;
}

void Identify(d88::D88File& d88, const KnownDisk& disk, const ImageInfo& image,
              Identification& id) {
  uint8_t sector[kIdentificationSize];
  id.bytes = ReadIdentification(d88, disk, sector);
  if (id.bytes == kIdentificationSize) id.sum = SectorChecksum(sector);
  id.matches = Identifies(disk, id.bytes, sector);
  if (id.bytes > 0) return;
  const auto holdsId = [&disk](const TrackInfo& track) {
    return &disk == &kDiskA ? track.holdsDiskAId : track.holdsDiskBId;
  };
  for (const TrackInfo& track : image.tracks) {
    if (track.index == disk.track && holdsId(track)) return;  // there, but with no data
  }
  for (const TrackInfo& track : image.tracks) {
    if (track.index != disk.track && holdsId(track)) id.foundOnTracks.push_back(track.index);
  }
}

}  // namespace

std::vector<Problem> FileReport::AllProblems() const {
  std::vector<Problem> all = problems;
  for (const ImageInfo& image : images) {
    all.insert(all.end(), image.problems.begin(), image.problems.end());
  }
  return all;
}

TrackInfo WalkTrack(d88::D88File& d88, int32_t image, int32_t track, uint64_t imageEnd,
                    uint64_t fileSize, int64_t* recordBudget, std::vector<Problem>& problems) {
  TrackInfo info;
  info.index = track;
  info.offset = static_cast<uint32_t>(d88.TrackOffset(track));
  const uint32_t diskSize = static_cast<uint32_t>(d88.DiskSize());
  if (info.offset < d88::kDiskHeaderSize) {
    Add(problems, "track-offset-in-header", image, track, -1,
        Format("track offset %llu points inside the 688-byte disk header", info.offset));
  }
  const int64_t start = d88.TrackPosition(track);
  if (start < 0) {
    info.refused = true;
    Add(problems, "track-offset-past-disk", image, track, -1,
        Format("track offset %llu lies beyond the disk size %llu: every read ignores the track",
               info.offset, diskSize));
    return info;
  }
  if (info.offset > diskSize) {
    Add(problems, "track-offset-past-disk", image, track, -1,
        Format("track offset %llu lies beyond the disk size %llu; the reads wrap it to file "
               "position %llu",
               info.offset, diskSize, static_cast<uint64_t>(start)));
  }
  // Needed for the duplicate and count checks even where the records are not kept.
  TrackChecker checker(image, track);
  uint64_t position = static_cast<uint64_t>(start);
  for (int32_t index = 1;; ++index) {
    if (position >= imageEnd || index > kMostRecordsACountEnds + 1) {
      Add(problems, "walk-past-image", image, track, -1,
          position >= imageEnd
              ? Format("the records run on to the image's end after %llu records without "
                       "their counts ending them",
                       static_cast<uint64_t>(info.recordCount))
              : Format("after %llu records no sector count can end the walk any more",
                       static_cast<uint64_t>(info.recordCount)));
      break;
    }
    d88::SectorHeader header;
    if (!d88.ReadSectorHeader(static_cast<int64_t>(position), &header)) {
      Add(problems, "record-truncated", image, track, index,
          Format("the file ends inside the sector header at file position %llu", position));
      break;
    }
    ++info.recordCount;
    if (std::find(info.dataLengths.begin(), info.dataLengths.end(), header.dataLength) ==
        info.dataLengths.end()) {
      info.dataLengths.push_back(header.dataLength);
    }
    if (recordBudget != nullptr) {
      if (*recordBudget > 0) {
        info.records.push_back(RecordInfo{header, static_cast<int64_t>(position)});
        --*recordBudget;
      } else {
        info.recordsOmitted = true;
      }
    }
    if (HasId(header, kDiskA)) info.holdsDiskAId = true;
    if (HasId(header, kDiskB)) info.holdsDiskBId = true;
    checker.Record(index, header, problems);
    const uint64_t next =
        position + d88::kSectorHeaderSize + static_cast<uint64_t>(header.dataLength);
    if (next > fileSize) {
      Add(problems, "record-truncated", image, track, index,
          Format("the file ends after %llu of the record's %llu data bytes",
                 fileSize - position - d88::kSectorHeaderSize,
                 static_cast<uint64_t>(header.dataLength)));
    }
    if (header.sectorCount == 0) {
      Add(problems, "count-zero", image, track, index,
          "sector count 0: a sector read stops at this record");
      break;
    }
    position = next;
    if (index == header.sectorCount) break;
  }
  checker.End(info.recordCount, problems);
  return info;
}

bool GatherImage(d88::D88File& d88, int32_t index, uint64_t fileSize, int64_t* recordBudget,
                 ImageInfo* out) {
  if (!d88.SelectDisk(index)) return false;
  ImageInfo& image = *out;
  image = ImageInfo();
  image.index = index;
  image.offset = static_cast<uint32_t>(d88.DiskOffset(index));
  image.diskSize = static_cast<uint32_t>(d88.DiskSize());
  const char* name = d88.DiskName();
  image.name.assign(name, name + std::char_traits<char>::length(name));
  image.mediaType = d88.MediaType();
  image.writeProtect = d88.WriteProtect();
  const uint64_t end = uint64_t{image.offset} + image.diskSize;
  if (image.diskSize == 0) {
    Add(image.problems, "disk-size-zero", index, -1, -1,
        "disk size 0: the next image starts at the same place");
  }
  if (end > fileSize) {
    Add(image.problems, "disk-size-past-file", index, -1, -1,
        Format("the image's offset %llu plus disk size %llu lies past the end of the file "
               "(%llu bytes)",
               image.offset, image.diskSize, fileSize));
  }
  const uint64_t imageEnd = std::min(end, fileSize);
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    if (d88.TrackOffset(track) == 0) continue;
    image.tracks.push_back(
        WalkTrack(d88, index, track, imageEnd, fileSize, recordBudget, image.problems));
  }
  d88.SetSectorRange(kCutFirstSector, kCutLastSector);
  Identify(d88, kDiskA, image, image.diskA);
  Identify(d88, kDiskB, image, image.diskB);
  // Both reads are reported; the verdict is d88cut's own rule in automatic mode.
  image.verdict = DiskTaken(kSelectAutomatic, [&image](const KnownDisk& disk) {
    return (&disk == &kDiskA ? image.diskA : image.diskB).matches;
  });
  if (image.verdict != nullptr) {
    const KnownDisk& disk = *image.verdict;
    std::vector<uint8_t> cut(static_cast<size_t>(disk.cutLength));
    image.cutBytes =
        d88.ReadSectors(disk.track, disk.c, disk.h, disk.r, disk.n, cut.data(), disk.cutLength);
  }
  return true;
}

FileReport GatherReport(d88::D88File& d88, uint64_t fileSize, bool keepRecords) {
  FileReport report;
  report.fileSize = fileSize;
  // Where the scan of disk headers stopped: after the last image, 32-bit as the scan adds.
  uint32_t scanEnd = 0;
  int64_t recordBudget = kMostRecordsKept;
  // Images at one offset (after a disk size of 0, say) are the same image: walked once.
  std::map<uint32_t, size_t> firstAtOffset;
  for (int32_t index = 0; index < d88.DiskCount(); ++index) {
    const uint32_t offset = static_cast<uint32_t>(d88.DiskOffset(index));
    const auto earlier = firstAtOffset.find(offset);
    ImageInfo image;
    if (earlier != firstAtOffset.end()) {
      image = report.images[earlier->second];
      image.index = index;
      for (Problem& problem : image.problems) problem.image = index;
    } else if (GatherImage(d88, index, fileSize, keepRecords ? &recordBudget : nullptr, &image)) {
      firstAtOffset.emplace(offset, report.images.size());
    } else {
      continue;
    }
    scanEnd = image.offset + image.diskSize;
    report.images.push_back(std::move(image));
  }
  if (d88.MoreDisks()) {
    Add(report.problems, "too-many-images", -1, -1, -1,
        Format("a 65th disk header follows at file offset %llu: it and what follows are "
               "ignored",
               scanEnd));
  } else if (scanEnd <= 0x7FFFFFFFu && scanEnd < fileSize) {
    Add(report.problems, "trailing-bytes", -1, -1, -1,
        Format(report.images.empty()
                   ? "%llu bytes at file offset %llu hold no whole disk header: no image at all"
                   : "%llu bytes after the last image at file offset %llu hold no whole disk "
                     "header",
               fileSize - scanEnd, scanEnd));
  }
  return report;
}

std::string PrintableName(const std::vector<uint8_t>& name) {
  std::string text;
  for (uint8_t byte : name) {
    if (byte >= 0x20 && byte <= 0x7E) {
      text += static_cast<char>(byte);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text;
}

std::string HexName(const std::vector<uint8_t>& name) {
  std::string text;
  for (uint8_t byte : name) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

const char* MediaName(int32_t mediaType) {
  switch (mediaType) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return nullptr;
  }
}

}  // namespace d88tool
