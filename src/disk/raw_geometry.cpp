#include "disk/raw_geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88disk {

void GeometryVote::AddTrack(const std::vector<RawRecord>& records) {
  int32_t highestR = 0;
  for (const RawRecord& record : records) {
    if (record.pastImageEnd) continue;
    if (record.r > highestR) highestR = record.r;
    length.Add(record.dataLength);
  }
  if (highestR > 0) highest.Add(highestR);
}

RawTrackLayout LayOutTrack(int32_t index, const std::vector<RawRecord>* records,
                           const RawGeometry& geometry, bool twoSided) {
  RawTrackLayout layout;
  const int32_t sectorsPerTrack = geometry.sectorsPerTrack;
  layout.source.assign(static_cast<size_t>(sectorsPerTrack), -1);
  const std::string name = "track " + std::to_string(index);
  if (records == nullptr || records->empty()) {
    layout.misfits.push_back({"gap", name + " is missing", index});
    return layout;
  }
  std::vector<Misfit>& misfits = layout.misfits;
  int32_t pastImage = 0;
  for (size_t i = 0; i < records->size(); ++i) {
    const RawRecord& record = (*records)[i];
    const int32_t r = record.r;
    if (record.pastImageEnd) {
      ++pastImage;
      continue;
    }
    if (r < 1 || r > sectorsPerTrack) {
      misfits.push_back({"misfit", name + " holds sector " + std::to_string(r) + " outside 1 to " +
                                       std::to_string(sectorsPerTrack) + "; it is left out"});
      continue;
    }
    int32_t& source = layout.source[static_cast<size_t>(r - 1)];
    if (source >= 0) {
      misfits.push_back(
          {"duplicate", name + " holds sector " + std::to_string(r) +
                            " more than once; the first is used, the duplicate left out"});
      continue;
    }
    source = static_cast<int32_t>(i);
    if (twoSided && (record.c != index / 2 || record.h != index % 2)) {
      misfits.push_back({"misfit", name + " sector " + std::to_string(r) + " names cylinder " +
                                       std::to_string(record.c) + " head " +
                                       std::to_string(record.h) + ", not cylinder " +
                                       std::to_string(index / 2) + " head " +
                                       std::to_string(index % 2)});
    }
    if (record.dataLength != geometry.sectorSize) {
      misfits.push_back({"gap", name + " sector " + std::to_string(r) + " holds " +
                                    std::to_string(record.dataLength) + " bytes, not " +
                                    std::to_string(geometry.sectorSize)});
    } else if (record.available < static_cast<uint64_t>(record.dataLength)) {
      misfits.push_back({"gap", name + " sector " + std::to_string(r) + ": the file ends after " +
                                    std::to_string(record.available) + " of its " +
                                    std::to_string(record.dataLength) + " bytes"});
    }
  }
  for (int32_t r = 1; r <= sectorsPerTrack; ++r) {
    if (layout.source[static_cast<size_t>(r - 1)] < 0) {
      misfits.push_back({"gap", name + " sector " + std::to_string(r) + " is missing"});
    }
  }
  if (pastImage > 0) {
    misfits.push_back(
        {"misfit", name + ": " + std::to_string(pastImage) +
                       (pastImage == 1 ? " record past the image's end is left out"
                                       : " records past the image's end are left out")});
  }
  return layout;
}

}  // namespace d88disk
