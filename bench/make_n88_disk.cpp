// Writes the N88-BASIC disk that bench/measure_files.sh lists and extracts: a 2HD disk whose
// every free cluster is taken, by files of one to three clusters of each kind.
//
//   d88_make_n88_disk OUT.d88

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "d88_image_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: d88_make_n88_disk OUT.d88\n");
    return 1;
  }
  d88test::N88Disk disk(d88test::N88Media::k2HD, 0x2D);
  const uint8_t attributes[] = {0x80, 0x00, 0x01};
  int32_t free = 0;
  for (int32_t cluster = 0; cluster < disk.ClusterCount(); ++cluster) {
    if (disk.Fat(cluster) == 0xFF) ++free;
  }
  for (int32_t i = 0; free > 0; ++i) {
    const int32_t clusters = std::min(free, 1 + (i * 7) % 3);
    const int32_t sectors = clusters * 26 - i % 26;
    d88test::Bytes content = d88test::PatternData(static_cast<uint32_t>(i), 0, 0, sectors * 256);
    const uint8_t attribute = attributes[i % 3];
    if (attribute == 0x00) {
      for (uint8_t& byte : content) byte = byte == 0x1A ? 0x20 : byte;
      content.back() = 0x1A;
    } else if (attribute == 0x01) {
      const int32_t end = 0x9000 + static_cast<int32_t>(content.size()) - 5;
      content[0] = 0x00;
      content[1] = 0x90;
      content[2] = static_cast<uint8_t>(end);
      content[3] = static_cast<uint8_t>(end >> 8);
    }
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", static_cast<int>(i));
    disk.Save(d88test::N88Name(name, attribute == 0x80 ? "BAS" : "DAT"), attribute, content);
    free -= clusters;
  }
  return d88test::WriteFile(argv[1], disk.disk.Build()) ? 0 : 1;
}
