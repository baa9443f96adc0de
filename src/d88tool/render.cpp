#include "render.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "known_disks.h"
#include "report.h"

namespace d88tool {

namespace {

using Json = nlohmann::ordered_json;

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string Sizes(const TrackInfo& track) {
  std::string text;
  for (size_t i = 0; i < track.dataLengths.size(); ++i) {
    if (i > 0) text += i + 1 == track.dataLengths.size() ? " or " : ", ";
    text += std::to_string(track.dataLengths[i]);
  }
  return text;
}

std::string TrackSummary(const TrackInfo& track) {
  if (track.refused) return "ignored by every read";
  if (track.recordCount == 0) return "no records";
  return Printf("%d record%s of %s bytes", static_cast<int>(track.recordCount),
                track.recordCount == 1 ? "" : "s", Sizes(track).c_str());
}

std::string RecordLine(int32_t position, const RecordInfo& record) {
  const d88::SectorHeader& h = record.header;
  return Printf(
      "    %d: C %u H %u R %u N %u, count %d, density 0x%02X, deleted 0x%02X, status 0x%02X, "
      "%d bytes at file offset %llu\n",
      static_cast<int>(position), h.c, h.h, h.r, h.n, static_cast<int>(h.sectorCount), h.density,
      h.deletedMark, h.status, static_cast<int>(h.dataLength),
      static_cast<unsigned long long>(record.offset));
}

std::string IdentificationLine(const KnownDisk& disk, const Identification& id) {
  std::string line =
      Printf("  Disk %c identification, track %d sector (%d, %d, %d, %d): %d bytes", disk.letter,
             static_cast<int>(disk.track), static_cast<int>(disk.c), static_cast<int>(disk.h),
             static_cast<int>(disk.r), static_cast<int>(disk.n), static_cast<int>(id.bytes));
  if (id.sum) {
    line += Printf(", sum %d, expected %d%s", static_cast<int>(*id.sum),
                   static_cast<int>(disk.checksum), id.matches ? ": match" : "");
  } else if (id.bytes > 0) {
    line += ", short of a whole sector: no match";
  } else if (!id.foundOnTracks.empty()) {
    line += Printf(": not on track %d, but on track", static_cast<int>(disk.track));
    if (id.foundOnTracks.size() > 1) line += "s";
    for (size_t i = 0; i < id.foundOnTracks.size(); ++i) {
      line += (i == 0 ? " " : ", ") + std::to_string(id.foundOnTracks[i]);
    }
  } else {
    line += ": no such sector";
  }
  return line + "\n";
}

std::string VerdictLine(const ImageInfo& image) {
  if (image.verdict == nullptr) return "  d88cut takes it as neither disk: nothing is cut\n";
  const KnownDisk& disk = *image.verdict;
  return Printf("  d88cut takes it as Disk %c: %s gets %d of %d bytes in whole sectors\n",
                disk.letter, disk.fileName, static_cast<int>(image.cutBytes),
                static_cast<int>(disk.cutLength));
}

Json ProblemJson(const Problem& problem) {
  Json json;
  json["kind"] = problem.kind;
  json["image"] = problem.image >= 0 ? Json(problem.image) : Json(nullptr);
  json["track"] = problem.track >= 0 ? Json(problem.track) : Json(nullptr);
  json["record"] = problem.record >= 0 ? Json(problem.record) : Json(nullptr);
  json["message"] = problem.message;
  return json;
}

Json ProblemsJson(const std::vector<Problem>& problems) {
  Json json = Json::array();
  for (const Problem& problem : problems) json.push_back(ProblemJson(problem));
  return json;
}

Json IdentificationJson(const KnownDisk& disk, const Identification& id) {
  Json json;
  json["bytes"] = id.bytes;
  json["sum"] = id.sum ? Json(*id.sum) : Json(nullptr);
  json["expected_sum"] = disk.checksum;
  json["matches"] = id.matches;
  json["found_on_tracks"] = id.foundOnTracks;
  return json;
}

}  // namespace

std::string ProblemLine(const Problem& problem) {
  std::string where;
  if (problem.image >= 0) where += Printf("image %d ", static_cast<int>(problem.image));
  if (problem.track >= 0) where += Printf("track %d ", static_cast<int>(problem.track));
  if (problem.record >= 0) where += Printf("record %d ", static_cast<int>(problem.record));
  if (where.empty()) where = "file ";
  where.back() = ':';
  return where + " " + problem.kind + ": " + problem.message + "\n";
}

std::string InfoText(const FileReport& report, const std::string& fileName, bool sectors) {
  std::string text =
      Printf("%s: %llu bytes, %d image%s\n", fileName.c_str(),
             static_cast<unsigned long long>(report.fileSize),
             static_cast<int>(report.images.size()), report.images.size() == 1 ? "" : "s");
  for (const ImageInfo& image : report.images) {
    const char* media = MediaName(image.mediaType);
    text += Printf(
        "image %d at offset %u: name \"%s\", disk size %u, media %s (0x%02X), write "
        "protect %s\n",
        static_cast<int>(image.index), image.offset, PrintableName(image.name).c_str(),
        image.diskSize, media != nullptr ? media : "unknown", image.mediaType,
        image.writeProtect != 0 ? "on" : "off");
    if (image.tracks.empty()) text += "  no tracks\n";
    // Runs of neighbouring tracks that look alike share one line, unless every record is shown.
    for (size_t i = 0; i < image.tracks.size();) {
      const TrackInfo& first = image.tracks[i];
      const std::string summary = TrackSummary(first);
      size_t j = i + 1;
      while (!sectors && j < image.tracks.size() &&
             image.tracks[j].index == image.tracks[j - 1].index + 1 &&
             TrackSummary(image.tracks[j]) == summary) {
        ++j;
      }
      const TrackInfo& last = image.tracks[j - 1];
      if (j - i == 1) {
        text += Printf("  track %d at offset %u: %s\n", static_cast<int>(first.index), first.offset,
                       summary.c_str());
      } else {
        text += Printf("  tracks %d-%d: %s\n", static_cast<int>(first.index),
                       static_cast<int>(last.index), summary.c_str());
      }
      if (sectors) {
        for (size_t k = 0; k < first.records.size(); ++k) {
          text += RecordLine(static_cast<int32_t>(k + 1), first.records[k]);
        }
        if (first.recordsOmitted) {
          text += Printf("    (more records, not listed: a listing holds at most %lld)\n",
                         static_cast<long long>(kMostRecordsKept));
        }
      }
      i = j;
    }
    text += IdentificationLine(kDiskA, image.diskA);
    text += IdentificationLine(kDiskB, image.diskB);
    text += VerdictLine(image);
    if (image.problems.empty()) {
      text += "  problems: none\n";
    } else {
      text += Printf("  problems: %d\n", static_cast<int>(image.problems.size()));
      for (const Problem& problem : image.problems) text += "    " + ProblemLine(problem);
    }
  }
  for (const Problem& problem : report.problems) text += ProblemLine(problem);
  return text;
}

Json ReportJson(const FileReport& report, bool sectors) {
  Json images = Json::array();
  for (const ImageInfo& image : report.images) {
    Json json;
    json["index"] = image.index;
    json["offset"] = image.offset;
    json["disk_size"] = image.diskSize;
    json["name"] = PrintableName(image.name);
    json["name_hex"] = HexName(image.name);
    json["media_type"] = image.mediaType;
    const char* media = MediaName(image.mediaType);
    json["media"] = media != nullptr ? Json(media) : Json(nullptr);
    json["write_protect"] = image.writeProtect != 0;
    Json tracks = Json::array();
    for (const TrackInfo& track : image.tracks) {
      Json t;
      t["index"] = track.index;
      t["offset"] = track.offset;
      t["sectors"] = track.recordCount;
      t["data_lengths"] = track.dataLengths;
      t["ignored"] = track.refused;
      if (sectors) {
        Json records = Json::array();
        for (const RecordInfo& record : track.records) {
          const d88::SectorHeader& h = record.header;
          Json r;
          r["c"] = h.c;
          r["h"] = h.h;
          r["r"] = h.r;
          r["n"] = h.n;
          r["count"] = h.sectorCount;
          r["density"] = h.density;
          r["deleted"] = h.deletedMark;
          r["status"] = h.status;
          r["data_length"] = h.dataLength;
          r["offset"] = record.offset;
          records.push_back(std::move(r));
        }
        t["records"] = std::move(records);
        if (track.recordsOmitted) t["records_omitted"] = true;
      }
      tracks.push_back(std::move(t));
    }
    json["tracks"] = std::move(tracks);
    Json recognition;
    recognition["disk_a"] = IdentificationJson(kDiskA, image.diskA);
    recognition["disk_b"] = IdentificationJson(kDiskB, image.diskB);
    if (image.verdict != nullptr) {
      recognition["verdict"] = std::string(1, image.verdict->letter);
      recognition["cut_file"] = image.verdict->fileName;
      recognition["cut_length"] = image.verdict->cutLength;
    } else {
      recognition["verdict"] = nullptr;
      recognition["cut_file"] = nullptr;
      recognition["cut_length"] = 0;
    }
    recognition["cut_bytes"] = image.cutBytes;
    json["recognition"] = std::move(recognition);
    json["problems"] = ProblemsJson(image.problems);
    images.push_back(std::move(json));
  }
  Json document;
  document["file_size"] = report.fileSize;
  document["images"] = std::move(images);
  document["problems"] = ProblemsJson(report.problems);
  return document;
}

}  // namespace d88tool
