#include "d88cut.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "d88/d88_file.h"

d88::D88File theD88File;
uint8_t workBuffer[kWorkBufferSize];

namespace {

// Messages are Shift_JIS bytes, written without conversion.
constexpr char kUsageFormat[] = "Usage: %s [d88file] (DiskNo.)\n";
// "ファイルをオープンできません." in Shift_JIS.
constexpr char kOpenErrorMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1"
    ".\n";
// Reads `disk`'s identification sector into workBuffer and tells whether it identifies the
// disk, whatever the buffer held before.
bool HasIdentification(const KnownDisk& disk) {
  return Identifies(disk, ReadIdentification(theD88File, disk, workBuffer), workBuffer);
}

// The path of the D88 file the run reads, so that no output file replaces it, and its size
// where it is a regular file.
const char* d88Path = nullptr;
std::uintmax_t d88Size = 0;
bool d88SizeKnown = false;

// The first error that writing standard output met, 0 while there was none.
int stdoutError = 0;

void FlushStdout() {
  errno = 0;
  if (std::fflush(stdout) != 0 && stdoutError == 0) stdoutError = errno != 0 ? errno : EIO;
}

// Writes one line to standard error. Standard output is flushed first, so that in a log of
// both streams every line stands after the messages that led to it.
template <typename... Args>
void Warn(const char* format, Args... args) {
  FlushStdout();
  std::fprintf(stderr, format, args...);
}

// Writes the announcement and cuts `disk`; false when its file could not be written.
bool Take(const KnownDisk& disk) {
  std::fputs(disk.message, stdout);
  return CutFile(disk.fileName, disk.track, disk.c, disk.h, disk.r, disk.n, 0, disk.cutLength) !=
         CutResult::kFileError;
}

void ReportFileError(const char* action, const char* fileName, int error) {
  Warn("d88cut: cannot %s %s: %s\n", action, fileName, std::strerror(error));
}

// True when `fileName` names the D88 file being read, by identity: a link or, on systems
// that fold case, another spelling reaches the same file.
bool IsTheD88File(const char* fileName) {
  if (d88Path == nullptr) return false;
  std::error_code error;
  return std::filesystem::equivalent(fileName, d88Path, error) && !error;
}

// What stands under an output file's name, from one look at it.
struct OutputTarget {
  bool isTheD88File = false;
  bool overwriteInPlace = false;  // a regular file no longer than the cut
};

OutputTarget ExamineOutput(const char* fileName, int32_t size) {
  OutputTarget target;
  std::error_code error;
  // Fails for a missing file and for anything that is not a regular file.
  const std::uintmax_t length = std::filesystem::file_size(fileName, error);
  if (!error) {
    target.overwriteInPlace = length <= static_cast<std::uintmax_t>(size);
    // Two names of one file give one size: only a file of the D88 file's size needs the
    // test of identity.
    if (!d88SizeKnown || length == d88Size) target.isTheD88File = IsTheD88File(fileName);
  } else if (error != std::errc::no_such_file_or_directory) {
    target.isTheD88File = IsTheD88File(fileName);  // a device, say
  }
  return target;
}

// Opens `fileName` for the cut, to end as "wb" would leave it. Truncating a file makes the
// file system free and allocate its blocks anew; a regular file no longer than the cut is
// overwritten in place instead ("r+b"), which ends with the same bytes and length.
std::FILE* OpenOutput(const char* fileName, bool inPlace) {
  std::FILE* out = inPlace ? std::fopen(fileName, "r+b") : nullptr;
  // Anything else, and a file that "r+b" cannot open (one that may be written but not
  // read), gets "wb" and its errors.
  if (out == nullptr) {
    errno = 0;
    out = std::fopen(fileName, "wb");
  }
  // The cut is written in one call: a stream buffer would only add a copy.
  if (out != nullptr) std::setvbuf(out, nullptr, _IONBF, 0);
  return out;
}

}  // namespace

CutResult CutFile(const char* fileName, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                  int32_t cutOffset, int32_t cutLength) {
  const int32_t wanted = cutOffset + cutLength;
  // Clear what the file will hold, so that a run stopping part-way leaves zero behind it
  // and never an earlier disk's data.
  std::memset(workBuffer, 0, static_cast<size_t>(wanted));
  const int32_t read = theD88File.ReadSectors(track, c, h, r, n, workBuffer, wanted);
  if (read == 0) {
    // Tell a missing first sector from one that holds less than a whole sector.
    const bool found = theD88File.ReadSector(track, c, h, r, n, workBuffer, wanted) > 0;
    Warn("d88cut: %s: %s could be read; nothing was cut\n", fileName,
         found ? "no whole sector" : "nothing");
    return CutResult::kNothingRead;
  }
  std::printf("cutting ... %s\n", fileName);
  if (read < wanted) {
    const int32_t kept = read > cutOffset ? read - cutOffset : 0;
    Warn("d88cut: %s: only %d of %d bytes could be read in whole sectors; the rest is zero\n",
         fileName, static_cast<int>(kept), static_cast<int>(cutLength));
  }
  const OutputTarget target = ExamineOutput(fileName, cutLength);
  if (target.isTheD88File) {
    Warn("d88cut: %s: is the D88 file being read; it was not overwritten\n", fileName);
    return CutResult::kFileError;
  }

  std::FILE* out = OpenOutput(fileName, target.overwriteInPlace);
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
  const KnownDisk* disk = DiskTaken(diskSelect, HasIdentification);
  return disk == nullptr || Take(*disk);
}

int RunD88Cut(int argc, const char* const argv[]) {
  const char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut";
  if (argc < 2 || argc > 3) {
    Warn(kUsageFormat, programName);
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
      Warn(kUsageFormat, programName);
      return 1;
    }
    diskSelect = letter;
  }
  if (!theD88File.Open(argv[1])) {
    Warn("%s", kOpenErrorMessage);
    return 1;
  }
  d88Path = argv[1];
  std::error_code error;
  d88Size = std::filesystem::file_size(d88Path, error);
  d88SizeKnown = !error;
  stdoutError = 0;
  if (theD88File.MoreDisks()) {
    Warn("d88cut: %s: holds more than %d disk images; only the first %d are read\n", argv[1],
         static_cast<int>(d88::kMaxDisks), static_cast<int>(d88::kMaxDisks));
  }
  const int32_t diskCount = theD88File.DiskCount();
  bool filesWritten = true;
  for (int32_t index = 0; index < diskCount; ++index) {
    theD88File.SelectDisk(index);
    theD88File.SetSectorRange(kCutFirstSector, kCutLastSector);
    if (!CutDisk(diskSelect)) filesWritten = false;
  }
  d88Path = nullptr;
  d88SizeKnown = false;
  // Messages that never reached standard output are a failed run, like a file not written.
  FlushStdout();
  if (stdoutError == 0 && std::ferror(stdout) != 0) stdoutError = EIO;
  if (stdoutError != 0) {
    std::fprintf(stderr, "d88cut: cannot write standard output: %s\n", std::strerror(stdoutError));
    std::clearerr(stdout);
    return 1;
  }
  return filesWritten ? 0 : 1;
}
