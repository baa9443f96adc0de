// Writes the D88 files that the browser tests of the page use into a folder:
//   sample.d88     Disk A, then Disk B, fully formatted
//   damaged.d88    Disk A whose cut lacks sectors 8 to 10 and whose track 2 has a short sector
//   irregular.d88  a formatted disk missing a sector and a track, which flatten refuses
//   many.d88       64 small images, Disk A and Disk B by turns
//   notes.txt      a short text file, no D88 at all

#include <cstdio>
#include <string>
#include <vector>

#include "d88_image_builder.h"

using d88test::Bytes;
using d88test::Disk;

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "make_web_fixtures");
    return 2;
  }
  Disk damaged = d88test::DiskA(0xA3);
  for (uint8_t r = 8; r <= 10; ++r) damaged.RemoveSector(36, r);
  damaged.tracks[2].sectors[0].data.resize(128);
  Disk irregular = d88test::FormattedDisk(0x22, 2);
  irregular.RemoveSector(1, 7);
  irregular.tracks.erase(2);
  std::vector<Bytes> many;
  for (uint32_t i = 0; i < 64; ++i) {
    Disk disk = i % 2 == 0 ? d88test::DiskA(100 + i) : d88test::DiskB(100 + i);
    disk.KeepTracks({36, 67});
    many.push_back(disk.Build());
  }
  const std::string text = "Not a D88 file, only a few words.\n";
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"sample.d88", d88test::Concat({d88test::DiskA().Build(), d88test::DiskB().Build()})},
      {"damaged.d88", damaged.Build()},
      {"irregular.d88", irregular.Build()},
      {"many.d88", d88test::Concat(many)},
      {"notes.txt", Bytes(text.begin(), text.end())},
  };
  return d88test::WriteFiles(argv[1], files) ? 0 : 1;
}
