#include "d88tool.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "d88/d88_file.h"
#include "render.h"
#include "report.h"

#ifndef D88TOOL_VERSION
#define D88TOOL_VERSION "0"
#endif

namespace d88tool {

namespace {

// The most bytes `read` and `flatten` write: far beyond any real disk, short of exhausting
// memory or disk on a crafted file.
constexpr int32_t kMaxReadLength = 1 << 28;
constexpr uint64_t kMaxFlattenSize = uint64_t{1} << 30;

void Error(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "d88tool: %s\n", message.c_str());
}

// Opens `path` with the reader; reports a failure. Sets `fileSize`.
bool OpenD88(d88::D88File& d88, const std::string& path, uint64_t& fileSize) {
  errno = 0;
  if (!d88.Open(path.c_str())) {
    const int error = errno;
    Error("cannot open " + path + (error != 0 ? std::string(": ") + std::strerror(error) : "") +
          " (it must be a regular file that can be read)");
    return false;
  }
  std::error_code code;
  const uintmax_t size = std::filesystem::file_size(path, code);
  fileSize = code ? 0 : static_cast<uint64_t>(size);
  return true;
}

// True when `out` names the D88 file itself, by identity rather than by spelling.
bool IsSameFile(const std::string& out, const std::string& d88Path) {
  std::error_code error;
  return std::filesystem::equivalent(out, d88Path, error) && !error;
}

// Writes `bytes` to `path`, replacing it; reports a failure.
bool WriteOutput(const std::string& path, const std::string& d88Path,
                 const std::vector<std::vector<uint8_t>>& pieces) {
  if (IsSameFile(path, d88Path)) {
    Error(path + " is the D88 file being read; it was not overwritten");
    return false;
  }
  errno = 0;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    Error("cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  bool written = true;
  int error = 0;
  for (const std::vector<uint8_t>& piece : pieces) {
    errno = 0;
    if (!piece.empty() && std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) {
      written = false;
      error = errno;
      break;
    }
  }
  errno = 0;
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) Error("cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO));
  return written;
}

// Text output goes through here, so that a failed write to standard output fails the run.
int Finish(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    // An earlier write may have failed while this flush had nothing left to write.
    std::fprintf(stderr, "d88tool: cannot write standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return kExitUsage;
  }
  return status;
}

void ReportNoImage(const d88::D88File& d88, const std::string& path, int32_t image) {
  Error(path + " holds no image " + std::to_string(image) + " (it holds " +
        std::to_string(d88.DiskCount()) + ")");
}

int Info(const std::string& path, bool sectors, bool json) {
  d88::D88File d88;
  uint64_t fileSize = 0;
  if (!OpenD88(d88, path, fileSize)) return kExitUsage;
  const FileReport report = GatherReport(d88, fileSize, sectors);
  if (json) {
    std::fputs((ReportJson(report, sectors).dump(2) + "\n").c_str(), stdout);
  } else {
    std::fputs(InfoText(report, path, sectors).c_str(), stdout);
  }
  return Finish(kExitOk);
}

int Check(const std::string& path, bool json) {
  d88::D88File d88;
  uint64_t fileSize = 0;
  if (!OpenD88(d88, path, fileSize)) return kExitUsage;
  const FileReport report = GatherReport(d88, fileSize, false);
  const std::vector<Problem> problems = report.AllProblems();
  if (json) {
    std::fputs((ReportJson(report, false).dump(2) + "\n").c_str(), stdout);
  } else {
    for (const Problem& problem : problems) std::fputs(ProblemLine(problem).c_str(), stdout);
    std::printf("%s: %d image%s, %s\n", path.c_str(), static_cast<int>(report.images.size()),
                report.images.size() == 1 ? "" : "s",
                problems.empty() ? "no problems"
                                 : (std::to_string(problems.size()) +
                                    (problems.size() == 1 ? " problem" : " problems"))
                                       .c_str());
  }
  return Finish(problems.empty() ? kExitOk : kExitProblems);
}

struct ReadRequest {
  std::string path;
  int32_t image = 0;
  int32_t track = 0;
  int32_t c = 0, h = 0, r = 0, n = 0;
  int32_t length = 0;
  std::string out;
  std::vector<int32_t> range;  // first and last sector number, when given
};

int Read(const ReadRequest& request) {
  d88::D88File d88;
  uint64_t fileSize = 0;
  if (!OpenD88(d88, request.path, fileSize)) return kExitUsage;
  if (!d88.SelectDisk(request.image)) {
    ReportNoImage(d88, request.path, request.image);
    return kExitUsage;
  }
  const bool ranged = request.range.size() == 2;
  d88.SetSectorRange(ranged ? request.range[0] : kCutFirstSector,
                     ranged ? request.range[1] : kCutLastSector);
  std::vector<std::vector<uint8_t>> data(1);
  data[0].assign(static_cast<size_t>(request.length), 0);
  const int32_t read = d88.ReadSectors(request.track, request.c, request.h, request.r, request.n,
                                       data[0].data(), request.length);
  const std::string where = "image " + std::to_string(request.image) + " track " +
                            std::to_string(request.track) + " sector (" +
                            std::to_string(request.c) + ", " + std::to_string(request.h) + ", " +
                            std::to_string(request.r) + ", " + std::to_string(request.n) + ")";
  if (read == 0) {
    Error("nothing could be read in whole sectors from " + where + "; " + request.out +
          " was not written");
    return kExitProblems;
  }
  // Bytes past the whole sectors are zero, never a short sector's partial data.
  std::fill(data[0].begin() + read, data[0].end(), 0);
  if (read < request.length) {
    Error("only " + std::to_string(read) + " of " + std::to_string(request.length) +
          " bytes could be read in whole sectors from " + where + "; the rest of " + request.out +
          " is zero");
  }
  return WriteOutput(request.out, request.path, data) ? kExitOk : kExitUsage;
}

int Flatten(const std::string& path, int32_t imageIndex, const std::string& out, bool force) {
  d88::D88File d88;
  uint64_t fileSize = 0;
  if (!OpenD88(d88, path, fileSize)) return kExitUsage;
  // The image's walked records, with the image left selected for reading their data.
  ImageInfo image;
  int64_t recordBudget = kMostRecordsKept;
  if (!GatherImage(d88, imageIndex, fileSize, &recordBudget, &image)) {
    ReportNoImage(d88, path, imageIndex);
    return kExitUsage;
  }

  // The geometry most tracks have: records per track and the most common data length.
  std::map<std::pair<int32_t, int32_t>, int32_t> votes;
  std::pair<int32_t, int32_t> geometry{0, 0};
  int32_t best = 0;
  int32_t lastTrack = -1;
  for (const TrackInfo& track : image.tracks) {
    lastTrack = track.index;
    if (track.refused || track.records.empty()) continue;
    std::map<int32_t, int32_t> lengths;
    int32_t length = 0;
    for (const RecordInfo& record : track.records) {
      if (++lengths[record.header.dataLength] > lengths[length]) length = record.header.dataLength;
    }
    const std::pair<int32_t, int32_t> shape{static_cast<int32_t>(track.records.size()), length};
    if (++votes[shape] > best) {
      best = votes[shape];
      geometry = shape;
    }
  }
  const int32_t sectorsPerTrack = geometry.first;
  const int32_t sectorSize = geometry.second;
  if (lastTrack < 0 || sectorsPerTrack == 0 || sectorSize == 0) {
    Error("image " + std::to_string(imageIndex) + " holds no sectors to flatten; " + out +
          " was not written");
    return kExitProblems;
  }
  const uint64_t total = uint64_t(lastTrack + 1) * uint64_t(sectorsPerTrack) * uint64_t(sectorSize);
  if (total > kMaxFlattenSize) {
    Error("image " + std::to_string(imageIndex) + " would flatten to " + std::to_string(total) +
          " bytes, more than any disk holds; " + out + " was not written");
    return kExitProblems;
  }

  std::vector<std::string> misfits;  // each place where the disk does not fit the geometry
  std::vector<std::vector<uint8_t>> tracks;
  size_t next = 0;
  for (int32_t index = 0; index <= lastTrack; ++index) {
    std::vector<uint8_t> data(size_t(sectorsPerTrack) * size_t(sectorSize), 0);
    const TrackInfo* track = nullptr;
    if (next < image.tracks.size() && image.tracks[next].index == index) {
      track = &image.tracks[next++];
    }
    const std::string name = "track " + std::to_string(index);
    if (track == nullptr || track->refused || track->records.empty()) {
      misfits.push_back(name + " is missing");
      tracks.push_back(std::move(data));
      continue;
    }
    std::map<int32_t, int32_t> seen;
    for (const RecordInfo& record : track->records) {
      const int32_t r = record.header.r;
      if (r < 1 || r > sectorsPerTrack) {
        misfits.push_back(name + " holds sector " + std::to_string(r) + " outside 1 to " +
                          std::to_string(sectorsPerTrack) + "; it is left out");
        continue;
      }
      if (++seen[r] > 1) {
        misfits.push_back(name + " holds sector " + std::to_string(r) +
                          " more than once; the first is used");
        continue;
      }
      const int32_t length = record.header.dataLength;
      const int32_t wanted = length < sectorSize ? length : sectorSize;
      uint8_t* dest = data.data() + size_t(r - 1) * size_t(sectorSize);
      const int32_t got = d88.ReadData(record.offset + d88::kSectorHeaderSize, dest, wanted);
      if (length != sectorSize) {
        misfits.push_back(name + " sector " + std::to_string(r) + " holds " +
                          std::to_string(length) + " bytes, not " + std::to_string(sectorSize));
      } else if (got < wanted) {
        misfits.push_back(name + " sector " + std::to_string(r) + ": the file ends after " +
                          std::to_string(got) + " of its " + std::to_string(length) + " bytes");
      }
    }
    for (int32_t r = 1; r <= sectorsPerTrack; ++r) {
      if (seen.count(r) == 0) {
        misfits.push_back(name + " sector " + std::to_string(r) + " is missing");
      }
    }
    tracks.push_back(std::move(data));
  }
  const std::string shape = std::to_string(lastTrack + 1) + " tracks of " +
                            std::to_string(sectorsPerTrack) + " sectors of " +
                            std::to_string(sectorSize) + " bytes";
  if (!misfits.empty() && !force) {
    Error("image " + std::to_string(imageIndex) + " does not fit " + shape + ": " +
          misfits.front() + " (" + std::to_string(misfits.size()) +
          " misfits in all); --force writes it with every gap zero-filled. " + out +
          " was not written");
    return kExitProblems;
  }
  for (const std::string& misfit : misfits) Error("gap: " + misfit);
  return WriteOutput(out, path, tracks) ? kExitOk : kExitUsage;
}

}  // namespace

int RunD88Tool(int argc, const char* const argv[]) {
  CLI::App app{
      "See inside a D88 floppy-disk image file: its images, tracks and sectors, why a disk is or "
      "is not recognised as Disk A or Disk B, its structural problems; read any sector run or a "
      "whole disk into a raw file.",
      "d88tool"};
  app.set_version_flag("--version", "d88tool " D88TOOL_VERSION);
  app.require_subcommand(1);
  app.failure_message(CLI::FailureMessage::simple);

  std::string path;
  bool sectors = false;
  bool json = false;
  CLI::App* info = app.add_subcommand("info", "Show every image, its tracks and recognition");
  info->add_flag("--sectors", sectors, "List every record of every track");
  info->add_flag("--json", json, "Print one JSON document instead of text");
  info->add_option("FILE", path, "The D88 file")->required();

  CLI::App* check = app.add_subcommand(
      "check", "Report every structural problem; exit status 2 when there is any");
  check->add_flag("--json", json, "Print the JSON document of info instead of text");
  check->add_option("FILE", path, "The D88 file")->required();

  ReadRequest request;
  CLI::App* read = app.add_subcommand(
      "read", "Write LENGTH bytes of the sector run from (C, H, R, N) on TRACK of IMAGE to OUT");
  read->add_option("FILE", request.path, "The D88 file")->required();
  read->add_option("IMAGE", request.image, "Image index, 0 to 63")
      ->required()
      ->check(CLI::Range(0, d88::kMaxDisks - 1));
  read->add_option("TRACK", request.track, "Track index, 0 to 163")
      ->required()
      ->check(CLI::Range(0, d88::kTrackCount - 1));
  read->add_option("C", request.c, "Cylinder of the first sector")
      ->required()
      ->check(CLI::Range(0, 255));
  read->add_option("H", request.h, "Head of the first sector")
      ->required()
      ->check(CLI::Range(0, 255));
  read->add_option("R", request.r, "Sector number of the first sector")
      ->required()
      ->check(CLI::Range(0, 255));
  read->add_option("N", request.n, "Size code: pieces of 128 << N bytes")
      ->required()
      ->check(CLI::Range(0, 23));
  read->add_option("LENGTH", request.length, "Bytes to read")
      ->required()
      ->check(CLI::Range(1, kMaxReadLength));
  read->add_option("OUT", request.out, "The raw file to write")->required();
  read->add_option("--range", request.range,
                   "Sector numbers FIRST and LAST of a track (default 1 16)")
      ->expected(2)
      ->check(CLI::Range(0, 255));

  std::string out;
  int32_t image = 0;
  bool force = false;
  CLI::App* flatten = app.add_subcommand(
      "flatten", "Write IMAGE as a raw sector image: tracks in order, sectors by R from 1");
  flatten->add_flag("--force", force, "Write an irregular disk anyway, zero-filling every gap");
  flatten->add_option("FILE", path, "The D88 file")->required();
  flatten->add_option("IMAGE", image, "Image index, 0 to 63")
      ->required()
      ->check(CLI::Range(0, d88::kMaxDisks - 1));
  flatten->add_option("OUT", out, "The raw file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion&) {
    std::puts("d88tool " D88TOOL_VERSION);
    return Finish(kExitOk);
  } catch (const CLI::ParseError& e) {
    Error(e.what());
    std::fputs("Run 'd88tool --help' for usage.\n", stderr);
    return kExitUsage;
  }
  if (info->parsed()) return Info(path, sectors, json);
  if (check->parsed()) return Check(path, json);
  if (read->parsed()) return Read(request);
  return Flatten(path, image, out, force);
}

}  // namespace d88tool
