// The geometry of a raw sector image made from a D88 image, and where a track does not fit it.
//
// A raw image holds tracks 0 to the last one present, each track's sectors by sector number R
// from 1, every sector of one size. The geometry is the one most tracks have: sector numbers
// 1 to the highest R that most tracks hold, each of the data length most records have. A
// second copy of a sector adds no sector.

#ifndef D88CUT_DISK_RAW_GEOMETRY_H_
#define D88CUT_DISK_RAW_GEOMETRY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88disk {

// One record of a track, as the raw image sees it.
struct RawRecord {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  int32_t dataLength = 0;
  uint64_t available = 0;     // bytes of its data that the file holds
  bool pastImageEnd = false;  // the record lies past its image's end: it is left out
};

struct RawGeometry {
  int32_t sectorsPerTrack = 0;  // 0: no sectors at all
  int32_t sectorSize = 0;
};

// A vote among values: the one with most votes wins, the first to reach the top count
// winning a tie; 0 when there was no vote.
struct Vote {
  void Add(int32_t value) {
    if (++counts[value] > best) {
      best = counts[value];
      winner = value;
    }
  }

  std::map<int32_t, int64_t> counts;
  int64_t best = 0;
  int32_t winner = 0;
};

// Collects the votes of every track, in order, for the geometry.
class GeometryVote {
 public:
  void AddTrack(const std::vector<RawRecord>& records);
  RawGeometry Result() const { return {highest.winner, length.winner}; }

 private:
  Vote highest;  // each track's highest sector number
  Vote length;   // each record's data length
};

// One place where a track does not fit the geometry.
struct Misfit {
  const char* label;  // "gap" where zeros stand in the raw image, else what it is
  std::string text;
  int32_t missingTrack = -1;  // the track, where the whole of it is missing
};

// How one track lies in the raw image.
struct RawTrackLayout {
  // For each sector number R from 1, the index in the track's records of the one that
  // fills it, or -1 where zeros stand.
  std::vector<int32_t> source;
  std::vector<Misfit> misfits;
};

// Lays out track `index` (null `records`: the track is not present) in `geometry`. On a
// two-sided disk track t holds cylinder t / 2, head t % 2: a record naming another place is a
// misfit, though it is used.
RawTrackLayout LayOutTrack(int32_t index, const std::vector<RawRecord>* records,
                           const RawGeometry& geometry, bool twoSided);

}  // namespace d88disk

#endif  // D88CUT_DISK_RAW_GEOMETRY_H_
