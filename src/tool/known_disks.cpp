#include "known_disks.h"

#include <cstdint>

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
