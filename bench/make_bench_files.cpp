// Writes the files the measurements use into a directory:
//   sample.d88     Disk A then Disk B, fully formatted 2D disks
//   one.d88        Disk A alone
//   64.d88         64 fully formatted images, every one recognised
//   worst.d88      64 MiB crafted so that every track walk runs on to the end of the file

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "d88_image_builder.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using d88test::Sector;

constexpr uint32_t kWorstImageSize = 1u << 20;

// One 1 MiB image whose tracks 36 and 67 start with a record that claims 2 records, followed
// by records that claim 1: no position matches its count, so the walk goes on to the end of
// the file. The disk name is itself a sector header (count 1, data length 672) so that walks
// from earlier images pass over this image's header as one record.
Bytes WorstImage() {
  Disk disk;
  disk.name = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x02};
  const size_t records = (kWorstImageSize - 688) / 16;
  std::vector<Sector>& sectors = disk.tracks[36].sectors;
  sectors.resize(records);
  for (Sector& sector : sectors) {
    sector.r = 0;
    sector.n = 0;
    sector.sectorCount = 1;
  }
  sectors[0].sectorCount = 2;
  disk.trackOffsets[67] = 688;
  return disk.Build();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_bench_files");
    return 2;
  }
  const Bytes a = d88test::DiskA().Build();
  const Bytes b = d88test::DiskB().Build();
  std::vector<Bytes> many;
  for (int i = 0; i < 64; ++i) many.push_back(i % 2 == 0 ? a : b);
  const Bytes worst = WorstImage();
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"sample.d88", d88test::Concat({a, b})},
      {"one.d88", a},
      {"64.d88", d88test::Concat(many)},
      {"worst.d88", d88test::Concat(std::vector<Bytes>(64, worst))},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = std::string(argv[1]) + "/" + name;
    if (!d88test::WriteFile(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
