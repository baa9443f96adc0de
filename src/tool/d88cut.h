// d88cut: recognises Disk A and Disk B of one two-disk set in a D88 file by the sum of an
// identification sector (or by a disk letter) and cuts their fixed sector runs into the raw
// files MUSIC and DRIVER in the current directory.

#ifndef D88CUT_TOOL_D88CUT_H_
#define D88CUT_TOOL_D88CUT_H_

#include <cstdint>

#include "d88/d88_file.h"
#include "known_disks.h"

// The run's one D88 file; destroyed at program end, which closes the file.
extern d88::D88File theD88File;

// Every sector read of the tool stores its data here, from the first byte.
constexpr int32_t kWorkBufferSize = 0x50000;
extern uint8_t workBuffer[kWorkBufferSize];

enum class CutResult {
  kNothingRead,  // the run's first sector is missing or short: no file; reported on stderr
  kWritten,      // the file holds cutLength bytes
  kFileError,    // the file could not be created, written or closed, or is the D88 file
                 // being read or a FIFO; reported on stderr
};

// Reads the run of sectors from (c, h, r, n) on `track` of the selected disk of theD88File
// into workBuffer and writes its bytes [cutOffset, cutOffset + cutLength) to `fileName`,
// replacing any earlier file. Announces the cut on stdout before the file is created.
// Bytes that the run did not read are zero in the file, and a short sector's bytes stay
// where the run stopped (ReadRun); a run that stops part-way is reported on stderr, with
// what the file holds. A run that reads nothing leaves an existing file untouched, and so
// does a run whose file is the D88 file being read or a FIFO. After a failed write the file
// holds no byte of an earlier file.
// REQUIRES: 0 <= cutOffset, 0 <= cutLength, cutOffset + cutLength <= kWorkBufferSize.
CutResult CutFile(const char* fileName, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                  int32_t cutOffset, int32_t cutLength);

// Recognises the selected disk of theD88File and cuts it. False when an output file could
// not be written. Sets `*taken` (where given) to whether a disk was taken and its cut tried.
bool CutDisk(int32_t diskSelect, bool* taken = nullptr);

// The whole run: checks the command line, opens the D88 file and cuts every disk in it.
// Returns the exit status: 1 after a usage or open error, a failed output file or a failed
// write to standard output, else 0.
int RunD88Cut(int argc, const char* const argv[]);

#endif  // D88CUT_TOOL_D88CUT_H_
