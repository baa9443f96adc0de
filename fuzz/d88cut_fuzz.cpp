// libFuzzer target: arbitrary bytes as a D88 file through the whole of d88cut, automatic
// and with every disk letter. After each run MUSIC and DRIVER must hold exactly what the
// reader gives for the last image that the run takes as their disk (zero past what it could
// read), or be as they were; the run must succeed. The outputs exist beforehand shorter
// than, as long as or longer than the cut, as the input chooses, so that both ways of
// writing them are taken.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "d88/d88_file.h"
#include "d88_image_builder.h"
#include "d88cut.h"
#include "known_disks.h"
#include "scratch.h"

namespace {

using d88fuzz::Check;
using d88test::Bytes;

// What one output file holds; nullopt: it does not exist.
using Contents = std::optional<Bytes>;

// An output as it stands before the runs: missing, or of 0xEE bytes around the cut's length.
Contents Prepare(const KnownDisk& disk, uint32_t choice) {
  const std::string path = d88fuzz::ScratchFile(disk.fileName);
  std::remove(path.c_str());
  if (choice % 4 == 0) return std::nullopt;
  const int32_t lengths[] = {disk.cutLength / 2, disk.cutLength, disk.cutLength + 300};
  const Bytes bytes(static_cast<size_t>(lengths[choice % 4 - 1]), 0xEE);
  Check(d88test::WriteFile(path, bytes));
  return bytes;
}

// The sum rule of both known disks: a whole 256-byte identification sector.
bool Identified(d88::D88File& d88, const KnownDisk& disk) {
  uint8_t sector[256];
  if (d88.ReadSector(disk.track, disk.c, disk.h, disk.r, disk.n, sector, 256) != 256) {
    return false;
  }
  int32_t sum = 0;
  for (uint8_t byte : sector) sum += byte;
  return sum == disk.checksum;
}

// What the reader gives for one image: whether each known disk's identification sector
// identifies it, and each disk's cut, or nullopt where not one whole sector could be read.
struct ImageReads {
  bool identifiesA = false;
  bool identifiesB = false;
  Contents cutA;
  Contents cutB;
};

Contents Cut(d88::D88File& d88, const KnownDisk& disk) {
  Bytes cut(static_cast<size_t>(disk.cutLength), 0);
  d88.SetSectorRange(1, 16);
  if (d88.ReadSectors(disk.track, disk.c, disk.h, disk.r, disk.n, cut.data(), disk.cutLength) ==
      0) {
    return std::nullopt;
  }
  return cut;
}

std::vector<ImageReads> ReadImages(const std::string& path) {
  d88::D88File d88;
  Check(d88.Open(path.c_str()));
  std::vector<ImageReads> images(static_cast<size_t>(d88.DiskCount()));
  for (size_t index = 0; index < images.size(); ++index) {
    Check(d88.SelectDisk(static_cast<int32_t>(index)));
    images[index] = {Identified(d88, kDiskA), Identified(d88, kDiskB), Cut(d88, kDiskA),
                     Cut(d88, kDiskB)};
  }
  return images;
}

// Updates the expected files by one run with `letter` (0: automatic): each image taken as
// a disk whose cut reads anything replaces that disk's file.
void ModelRun(const std::vector<ImageReads>& images, char letter, Contents& music,
              Contents& driver) {
  for (const ImageReads& image : images) {
    if (letter == 'a' || (letter == 0 && image.identifiesA)) {
      if (image.cutA) music = image.cutA;
    } else if (letter == 'b' || (letter == 0 && image.identifiesB)) {
      if (image.cutB) driver = image.cutB;
    }
  }
}

// Compares the file with what it must hold, read in one call into a buffer on the stack.
void CheckFile(const KnownDisk& disk, const Contents& expected) {
  static const std::string music = d88fuzz::ScratchFile(kDiskA.fileName);
  static const std::string driver = d88fuzz::ScratchFile(kDiskB.fileName);
  std::FILE* file = std::fopen((&disk == &kDiskA ? music : driver).c_str(), "rb");
  Check((file != nullptr) == expected.has_value());
  if (file == nullptr) return;
  std::setvbuf(file, nullptr, _IONBF, 0);
  uint8_t bytes[8192];
  const size_t size = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  Check(size == expected->size() && std::equal(expected->begin(), expected->end(), bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = d88fuzz::WriteInput(data, size);
  Contents music = Prepare(kDiskA, static_cast<uint32_t>(size));
  Contents driver = Prepare(kDiskB, static_cast<uint32_t>(size / 4));
  const std::vector<ImageReads> images = ReadImages(path);
  for (const char* letter : {"", "a", "b", "C"}) {
    const char* argv[] = {"d88cut", path.c_str(), letter, nullptr};
    Check(RunD88Cut(letter[0] == '\0' ? 2 : 3, argv) == 0);
    ModelRun(images, static_cast<char>(letter[0] | (letter[0] != 0 ? 0x20 : 0)), music, driver);
    CheckFile(kDiskA, music);
    CheckFile(kDiskB, driver);
  }
  return 0;
}
