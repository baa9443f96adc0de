#include "known_disks.h"

#include <cstdint>
#include <cstring>

#include "d88/d88_file.h"

int32_t SectorChecksum(const uint8_t* block) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) sum += block[i];
  return static_cast<int32_t>(sum & 0xFFFF);
}

bool Identifies(const KnownDisk& disk, int32_t bytesRead, const uint8_t* data) {
  return bytesRead == kIdentificationSize && SectorChecksum(data) == disk.checksum;
}

int32_t ReadIdentification(d88::D88File& d88, const KnownDisk& disk, uint8_t* sector) {
  return d88.ReadSector(disk.track, disk.c, disk.h, disk.r, disk.n, sector, kIdentificationSize);
}

bool Takes(const KnownDisk& disk, int32_t diskSelect, bool identified) {
  return diskSelect == disk.select || (diskSelect == kSelectAutomatic && identified);
}

RunRead ReadRun(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                int32_t firstSector, int32_t lastSector, uint8_t* dest, int32_t length) {
  if (length <= 0) return {0, 0, track, c, h, r};
  std::memset(dest, 0, static_cast<size_t>(length));
  if (n < 0 || n > kMaxRunSizeCode) return {0, 0, track, c, h, r};
  d88.SetSectorRange(firstSector, lastSector);
  const int32_t whole = d88.ReadSectors(track, c, h, r, n, dest, length);
  if (whole >= length) return {whole, 0, track, c, h, r};
  // Find the sector the run stopped at, stepping as the run does: after lastSector to
  // firstSector of the next track (head 0 to head 1, then the next cylinder); past
  // lastSector the sector number only rises.
  const int32_t piece = 128 << n;
  for (int32_t done = 0; done < whole; done += piece) {
    if (r != lastSector) {
      ++r;
      continue;
    }
    d88::StepToNextTrack(track, c, h);
    r = firstSector;
  }
  // Its first record is the one the run read: it gives again the bytes it left in `dest`.
  const int32_t left = length - whole < piece ? length - whole : piece;
  const int32_t shortBytes = d88.ReadSector(track, c, h, r, n, dest + whole, left);
  return {whole, shortBytes, track, c, h, r};
}
