// Writes the fuzzer's seed corpus into a directory: the known disks, damaged and odd ones.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "d88_image_builder.h"

namespace {

using d88test::Bytes;
using d88test::Disk;

// A known disk with only the tracks the tool reads, to keep the seeds small.
Disk Lean(Disk disk) {
  disk.KeepTracks({36, 37, 67});
  return disk;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_corpus");
    return 2;
  }
  const Disk a = Lean(d88test::DiskA());
  const Disk b = Lean(d88test::DiskB());
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.emplace_back("a-then-b", d88test::Concat({a.Build(), b.Build()}));
  seeds.emplace_back("b-then-a", d88test::Concat({b.Build(), a.Build()}));

  Disk shortSectors = a;
  shortSectors.Find(36, 5)->data.resize(128);
  shortSectors.Find(36, 7)->data.resize(300);
  seeds.emplace_back("short-sectors", d88test::Concat({a.Build(), shortSectors.Build()}));

  Disk missing = b;
  missing.tracks[67].sectors.erase(missing.tracks[67].sectors.begin() + 3);
  missing.tracks.erase(36);
  seeds.emplace_back("missing-sectors", d88test::Concat({b.Build(), missing.Build()}));

  Disk oddCounts = a;
  oddCounts.tracks[36].sectors[0].sectorCount = 40;
  oddCounts.tracks[36].sectors[1].sectorCount = 0;
  oddCounts.tracks[67].sectors[0].sectorCount = 1;
  seeds.emplace_back("odd-counts", oddCounts.Build());

  Disk oddSizes = b;
  oddSizes.tracks[67].sectors[2].n = 3;
  oddSizes.tracks[67].sectors[4].dataLength = 0xFFFF;
  oddSizes.trackOffsets[37] = 0x80000000u;
  oddSizes.trackOffsets[36] = 0xFFFFFF00u;
  seeds.emplace_back("odd-sizes", oddSizes.Build());

  Disk zeroSize = a;
  zeroSize.diskSize = 0;
  seeds.emplace_back("disk-size-zero", zeroSize.Build());
  Disk headerOnly;
  headerOnly.diskSize = 688;
  seeds.emplace_back("headers",
                     d88test::Concat({headerOnly.Build(), headerOnly.Build(), a.Build()}));

  const Bytes whole = d88test::Concat({a.Build(), b.Build()});
  seeds.emplace_back("cut-in-track", d88test::Slice(whole, 0, whole.size() / 3));
  seeds.emplace_back("cut-in-header", d88test::Slice(whole, 0, 400));

  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name + ".d88";
    if (!d88test::WriteFile(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
