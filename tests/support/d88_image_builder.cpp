#include "d88_image_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace d88test {

namespace {

constexpr size_t kHeaderSize = 0x2B0;

void PutLE16(Bytes& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(Bytes& out, size_t at, uint32_t value) {
  PutLE16(out, at, value & 0xFFFF);
  PutLE16(out, at + 2, value >> 16);
}

}  // namespace

Bytes Disk::Build() const {
  Bytes out(kHeaderSize, 0);
  for (size_t i = 0; i < name.size() && i < 17; ++i) out[i] = name[i];
  for (size_t i = 0; i < reserved.size(); ++i) out[0x11 + i] = reserved[i];
  out[0x1A] = writeProtect;
  out[0x1B] = mediaType;
  for (const auto& [index, track] : tracks) {
    PutLE32(out, 0x20 + 4 * static_cast<size_t>(index), static_cast<uint32_t>(out.size()));
    const uint32_t records = static_cast<uint32_t>(track.sectors.size());
    for (const Sector& sector : track.sectors) {
      const size_t at = out.size();
      out.resize(at + 16, 0);
      out[at] = sector.c;
      out[at + 1] = sector.h;
      out[at + 2] = sector.r;
      out[at + 3] = sector.n;
      PutLE16(out, at + 4, sector.sectorCount.value_or(static_cast<uint16_t>(records)));
      out[at + 6] = sector.density;
      out[at + 7] = sector.deletedMark;
      out[at + 8] = sector.status;
      for (size_t i = 0; i < sector.reserved.size(); ++i) out[at + 9 + i] = sector.reserved[i];
      PutLE16(out, at + 14, sector.dataLength.value_or(static_cast<uint16_t>(sector.data.size())));
      out.insert(out.end(), sector.data.begin(), sector.data.end());
    }
    out.insert(out.end(), track.trailer.begin(), track.trailer.end());
  }
  out.insert(out.end(), trailer.begin(), trailer.end());
  for (const auto& [index, offset] : trackOffsets) {
    PutLE32(out, 0x20 + 4 * static_cast<size_t>(index), offset);
  }
  PutLE32(out, 0x1C, diskSize.value_or(static_cast<uint32_t>(out.size())));
  return out;
}

void Disk::KeepTracks(std::initializer_list<int32_t> kept) {
  for (auto it = tracks.begin(); it != tracks.end();) {
    const bool keep = std::find(kept.begin(), kept.end(), it->first) != kept.end();
    it = keep ? std::next(it) : tracks.erase(it);
  }
}

void Disk::RemoveSector(int32_t track, uint8_t r) {
  auto& sectors = tracks[track].sectors;
  for (auto it = sectors.begin(); it != sectors.end(); ++it) {
    if (it->r == r) {
      sectors.erase(it);
      return;
    }
  }
}

const Sector* Disk::Find(int32_t track, uint8_t r) const {
  auto it = tracks.find(track);
  if (it == tracks.end()) return nullptr;
  for (const Sector& sector : it->second.sectors) {
    if (sector.r == r) return &sector;
  }
  return nullptr;
}

Sector* Disk::Find(int32_t track, uint8_t r) {
  return const_cast<Sector*>(static_cast<const Disk&>(*this).Find(track, r));
}

Bytes PatternData(uint32_t seed, int32_t track, int32_t r, int32_t size) {
  Bytes data(static_cast<size_t>(size));
  uint32_t state = seed * 0x9E3779B9u ^ static_cast<uint32_t>(track) * 0x85EBCA6Bu ^
                   static_cast<uint32_t>(r) * 0xC2B2AE35u;
  for (uint8_t& byte : data) {
    // xorshift32: cheap, deterministic, and never stuck at zero for a non-zero state.
    state = state == 0 ? 0x6D2B79F5u : state;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return data;
}

Disk FormattedDisk(uint32_t seed, int32_t cylinders) {
  Disk disk;
  const std::string name = "D88CUT " + std::to_string(seed);
  disk.name.assign(name.begin(), name.end());
  for (int32_t c = 0; c < cylinders; ++c) {
    for (int32_t h = 0; h < 2; ++h) {
      const int32_t index = 2 * c + h;
      Track& track = disk.tracks[index];
      for (int32_t r = 1; r <= 16; ++r) {
        Sector sector;
        sector.c = static_cast<uint8_t>(c);
        sector.h = static_cast<uint8_t>(h);
        sector.r = static_cast<uint8_t>(r);
        sector.n = 1;
        sector.data = PatternData(seed, index, r, 256);
        track.sectors.push_back(sector);
      }
    }
  }
  return disk;
}

uint32_t Sum256(const Bytes& data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 256; ++i) sum += data[i];
  return sum;
}

void TuneSum256(Bytes& data, uint32_t target) {
  uint32_t sum = Sum256(data);
  for (size_t i = 0; i < 256 && sum != target; ++i) {
    if (sum < target) {
      const uint32_t step = std::min<uint32_t>(target - sum, 255u - data[i]);
      data[i] = static_cast<uint8_t>(data[i] + step);
      sum += step;
    } else {
      const uint32_t step = std::min<uint32_t>(sum - target, data[i]);
      data[i] = static_cast<uint8_t>(data[i] - step);
      sum -= step;
    }
  }
}

namespace {

// Moves a sector's sum one away from `avoid` when it happens to land on it.
void AvoidSum(Sector& sector, uint32_t avoid) {
  if (Sum256(sector.data) == avoid) TuneSum256(sector.data, avoid - 1);
}

}  // namespace

Disk DiskA(uint32_t seed) {
  Disk disk = FormattedDisk(seed);
  TuneSum256(disk.Find(kDiskATrack, kDiskASectorR)->data, kDiskASum);
  AvoidSum(*disk.Find(kDiskBTrack, kDiskBSectorR), kDiskBSum);
  return disk;
}

Disk DiskB(uint32_t seed) {
  Disk disk = FormattedDisk(seed);
  TuneSum256(disk.Find(kDiskBTrack, kDiskBSectorR)->data, kDiskBSum);
  AvoidSum(*disk.Find(kDiskATrack, kDiskASectorR), kDiskASum);
  return disk;
}

Bytes Concat(const std::vector<Bytes>& images) {
  Bytes out;
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

Bytes SectorRun(const Disk& disk, int32_t track, int32_t r, int32_t count) {
  Bytes out;
  for (int32_t i = 0; i < count; ++i) {
    const Sector* sector = disk.Find(track, static_cast<uint8_t>(r));
    if (sector == nullptr) break;
    out.insert(out.end(), sector->data.begin(), sector->data.begin() + 256);
    if (r == 16) {
      ++track;
      r = 1;
    } else {
      ++r;
    }
  }
  return out;
}

bool WriteFiles(const std::string& directory,
                const std::vector<std::pair<std::string, Bytes>>& files) {
  for (const auto& [name, bytes] : files) {
    const std::string path = directory + "/" + name;
    if (!WriteFile(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  Bytes bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace d88test
