// The two known disks of the set and the rule that recognises them, shared by d88cut and
// d88tool so that what d88tool reports is what d88cut does.

#ifndef D88CUT_TOOL_KNOWN_DISKS_H_
#define D88CUT_TOOL_KNOWN_DISKS_H_

#include <cstdint>

#include "d88/d88_file.h"

// Values of diskSelect: recognise by sums, or take every disk as one kind.
constexpr int32_t kSelectAutomatic = -1;
constexpr int32_t kSelectDiskA = 0;
constexpr int32_t kSelectDiskB = 1;
constexpr int32_t kSelectNone = 2;

// Where a known disk keeps its identification sector and what its cut covers. The cut
// starts at the identification sector; sectors are 256 bytes (size code 1), stepping
// through sector numbers 1 to 16.
struct KnownDisk {
  char letter;          // 'A' or 'B'
  int32_t select;       // the diskSelect value that forces it
  const char* message;  // d88cut's announcement, Shift_JIS
  int32_t track;
  int32_t c, h, r, n;
  int32_t checksum;  // the identification sector's expected SectorChecksum
  const char* fileName;
  int32_t cutLength;
};

// "Disk A を認識しました." and "Disk B を認識しました." in Shift_JIS.
inline constexpr char kDiskAMessage[] =
    "Disk A \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";
inline constexpr char kDiskBMessage[] =
    "Disk B \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

inline constexpr KnownDisk kDiskA = {'A', kSelectDiskA, kDiskAMessage, 36,   18, 0, 5,
                                     1,   32976,        "MUSIC",       0x600};
inline constexpr KnownDisk kDiskB = {'B', kSelectDiskB, kDiskBMessage, 67,    33, 1, 1,
                                     1,   35824,        "DRIVER",      0x1000};

// The identification read asks for this many bytes; the cuts' sector range.
constexpr int32_t kIdentificationSize = 256;
constexpr int32_t kCutFirstSector = 1;
constexpr int32_t kCutLastSector = 16;

// The plain sum of the first 256 bytes of `block`, 0 to 65,280.
int32_t SectorChecksum(const uint8_t* block);

// True when an identification read of `bytesRead` bytes into `data` identifies `disk`: a
// whole 256-byte sector whose sum is the disk's. A missing or short sector never matches.
bool Identifies(const KnownDisk& disk, int32_t bytesRead, const uint8_t* data);

// Reads `disk`'s identification sector of the selected disk of `d88` into `sector`, at most
// 256 bytes, and returns the number read.
// REQUIRES: `sector` holds at least 256 bytes.
int32_t ReadIdentification(d88::D88File& d88, const KnownDisk& disk, uint8_t* sector);

// What a sector run's read left in its buffer: `whole` bytes of whole sectors from the
// start, then `shortBytes` bytes that a short sector held where the run stopped, then zero.
struct RunRead {
  int32_t whole;
  int32_t shortBytes;  // 0 when the run read all or stopped at a missing sector
  // Where a run that read less than asked stopped: the sector after the whole ones, missing
  // or short. After a run that read all: where it began.
  int32_t track, c, h, r;
};

// The largest size code whose sector of 128 << N bytes a run reads.
constexpr int32_t kMaxRunSizeCode = 23;

// Reads `length` bytes of the sector run from (c, h, r, n) on `track` of the selected disk of
// `d88` into `dest`, stepping sector numbers from `firstSector` to `lastSector` of each track
// (ReadSectors; the range is left set). This is the cut: `dest` is zeroed first, so every
// byte that the run did not read is zero, never what `dest` held before, and a short
// sector's bytes stay where the run stopped. A size code outside 0 to 23 reads nothing.
// REQUIRES: `dest` holds at least `length` bytes.
RunRead ReadRun(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                int32_t firstSector, int32_t lastSector, uint8_t* dest, int32_t length);

// True when the tool takes `disk`: forced by `diskSelect`, or identified in automatic mode.
bool Takes(const KnownDisk& disk, int32_t diskSelect, bool identified);

// The disk the tool takes for one image, or null: Disk A is tried first, and Disk B only for
// an image not taken as Disk A. `identified(disk)` tells whether the image's identification
// sector identifies `disk`; it is asked of Disk B only when Disk A is not taken.
template <typename Identified>
const KnownDisk* DiskTaken(int32_t diskSelect, Identified identified) {
  if (Takes(kDiskA, diskSelect, identified(kDiskA))) return &kDiskA;
  if (Takes(kDiskB, diskSelect, identified(kDiskB))) return &kDiskB;
  return nullptr;
}

#endif  // D88CUT_TOOL_KNOWN_DISKS_H_
