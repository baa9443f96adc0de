#include "d88cut.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "d88_file.h"

D88File theD88File;
uint8_t workBuffer[kWorkBufferSize];

namespace {

// Messages are Shift_JIS bytes, written without conversion.
constexpr char kUsageFormat[] = "Usage: %s [d88file] (DiskNo.)\n";
// "ファイルをオープンできません." in Shift_JIS.
constexpr char kOpenErrorMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1"
    ".\n";
// "Disk A を認識しました." and "Disk B を認識しました." in Shift_JIS.
constexpr char kDiskAMessage[] =
    "Disk A \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
    ".\n";
constexpr char kDiskBMessage[] =
    "Disk B \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
    ".\n";

// Where each known disk keeps its identification sector, and what its cut covers. The cut
// starts at the identification sector; sectors are 256 bytes (size code 1).
struct KnownDisk {
  const char* message;
  int32_t track;
  int32_t c, h, r, n;
  int32_t checksum;
  const char* fileName;
  int32_t cutLength;
};
constexpr KnownDisk kDiskA = {kDiskAMessage, 36, 18, 0, 5, 1, 32976, "MUSIC", 0x600};
constexpr KnownDisk kDiskB = {kDiskBMessage, 67, 33, 1, 1, 1, 35824, "DRIVER", 0x1000};
constexpr int32_t kIdentificationSize = 256;

// Reads `disk`'s identification sector into workBuffer. A missing or short sector is no
// match, whatever the buffer held before.
bool HasIdentification(const KnownDisk& disk) {
  const int32_t read = theD88File.ReadSector(disk.track, disk.c, disk.h, disk.r, disk.n, workBuffer,
                                             kIdentificationSize);
  return read == kIdentificationSize && SectorChecksum(workBuffer) == disk.checksum;
}

// Writes the announcement and cuts `disk`; false when its file could not be written.
bool Take(const KnownDisk& disk) {
  std::fputs(disk.message, stdout);
  return CutFile(disk.fileName, disk.track, disk.c, disk.h, disk.r, disk.n, 0, disk.cutLength) !=
         CutResult::kFileError;
}

void ReportFileError(const char* action, const char* fileName, int error) {
  std::fprintf(stderr, "d88cut: cannot %s %s: %s\n", action, fileName, std::strerror(error));
}

}  // namespace

int32_t SectorChecksum(const uint8_t* block) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) sum += block[i];
  return static_cast<int32_t>(sum & 0xFFFF);
}

CutResult CutFile(const char* fileName, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                  int32_t cutOffset, int32_t cutLength) {
  const int32_t wanted = cutOffset + cutLength;
  // Clear what the file will hold, so that a run stopping part-way leaves zero behind it
  // and never an earlier disk's data.
  std::memset(workBuffer, 0, static_cast<size_t>(wanted));
  const int32_t read = theD88File.ReadSectors(track, c, h, r, n, workBuffer, wanted);
  if (read == 0) {
    std::fprintf(stderr, "d88cut: %s: nothing could be read; nothing was cut\n", fileName);
    return CutResult::kNothingRead;
  }
  std::printf("cutting ... %s\n", fileName);
  if (read < wanted) {
    const int32_t kept = read > cutOffset ? read - cutOffset : 0;
    std::fprintf(stderr,
                 "d88cut: %s: only %d of %d bytes could be read in whole sectors; "
                 "the rest is zero\n",
                 fileName, static_cast<int>(kept), static_cast<int>(cutLength));
  }

  errno = 0;
  std::FILE* out = std::fopen(fileName, "wb");
  if (out == nullptr) {
    ReportFileError("create", fileName, errno);
    return CutResult::kFileError;
  }
  errno = 0;
  const size_t size = static_cast<size_t>(cutLength);
  const bool written = std::fwrite(workBuffer + cutOffset, 1, size, out) == size;
  const int writeError = errno;
  errno = 0;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    ReportFileError("write", fileName, written ? errno : writeError);
    return CutResult::kFileError;
  }
  return CutResult::kWritten;
}

bool CutDisk(int32_t diskSelect) {
  const bool isDiskA = HasIdentification(kDiskA);
  if (diskSelect == kSelectDiskA || (diskSelect == kSelectAutomatic && isDiskA)) {
    return Take(kDiskA);
  }
  const bool isDiskB = HasIdentification(kDiskB);
  if (diskSelect == kSelectDiskB || (diskSelect == kSelectAutomatic && isDiskB)) {
    return Take(kDiskB);
  }
  return true;
}

int RunD88Cut(int argc, const char* const argv[]) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut";
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, kUsageFormat, programName);
    return 1;
  }
  int32_t diskSelect = kSelectAutomatic;
  if (argc == 3) {
    // The first byte as a signed 8-bit value, folded to lower case: a, b, c give 0 to 2,
    // every byte from 0x80 up gives a negative number.
    const uint8_t first = static_cast<uint8_t>(argv[2][0]);
    const int32_t signedFirst = first < 0x80 ? first : static_cast<int32_t>(first) - 0x100;
    const int32_t letter = (signedFirst | 0x20) - 0x61;
    if (letter < 0 || letter > 2) {
      std::fprintf(stderr, kUsageFormat, programName);
      return 1;
    }
    diskSelect = letter;
  }
  if (!theD88File.Open(argv[1])) {
    std::fputs(kOpenErrorMessage, stderr);
    return 1;
  }
  const int32_t diskCount = theD88File.DiskCount();
  bool filesWritten = true;
  for (int32_t index = 0; index < diskCount; ++index) {
    theD88File.SelectDisk(index);
    theD88File.SetSectorRange(1, 16);
    if (!CutDisk(diskSelect)) filesWritten = false;
  }
  return filesWritten ? 0 : 1;
}
