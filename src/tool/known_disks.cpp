#include "known_disks.h"

#include <cstdint>

int32_t SectorChecksum(const uint8_t* block) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) sum += block[i];
  return static_cast<int32_t>(sum & 0xFFFF);
}

bool Identifies(const KnownDisk& disk, int32_t bytesRead, const uint8_t* data) {
  return bytesRead == kIdentificationSize && SectorChecksum(data) == disk.checksum;
}

bool Takes(const KnownDisk& disk, int32_t diskSelect, bool identified) {
  return diskSelect == disk.select || (diskSelect == kSelectAutomatic && identified);
}
