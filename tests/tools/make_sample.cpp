// Writes the sample D88 file: Disk A, then Disk B, both fully formatted 2D disks.

#include <cstdio>

#include "d88_image_builder.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_sample");
    return 2;
  }
  const d88test::Bytes file = d88test::Concat({d88test::DiskA().Build(), d88test::DiskB().Build()});
  if (!d88test::WriteFile(argv[1], file)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
