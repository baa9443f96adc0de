// Reader for D88 floppy-disk image files.
//
// A D88 file is disk images stored back to back, with no file header. Each image is a
// 688-byte disk header followed by its track data; the next image begins at this image's
// offset plus its disk size. All multi-byte fields are little-endian.
//
// Disk header (offsets from the image's first byte):
//   0x00  disk name, 16 bytes, zero-terminated when shorter
//   0x10  last byte of the 17-byte name field (zero)      not read
//   0x11  reserved, 9 bytes                               not read
//   0x1A  write protect (read only by WriteProtect)
//   0x1B  media type
//   0x1C  disk size (LE32), header included
//   0x20  track table, 164 x LE32 track offsets from the image's first byte; 0 = no track
//  0x2B0  end of header
//
// Track data is a chain of sector records starting at the track offset. Each record is a
// 16-byte sector header followed by exactly data-length bytes of data:
//   0  C (cylinder)   1  H (head)   2  R (sector number)   3  N (size code, 128 << N bytes)
//   4  sector count (LE16), the number of records on the track
//   6  density   7  deleted mark   8  status            (read only by ReadSectorHeader)
//   9  reserved, 5 bytes                                                   not read
//  14  data length (LE16)
//
// Offsets and sizes are 32-bit. Values of 2^31 or more are held as negative int32_t with
// the same bits; sums of offsets wrap around in 32 bits.

#ifndef D88CUT_D88_D88_FILE_H_
#define D88CUT_D88_D88_FILE_H_

#include <cstdint>
#include <cstdio>

#include "d88/d88_version.h"

namespace d88 {

constexpr int32_t kDiskHeaderSize = 0x2B0;
constexpr int32_t kDiskNameSize = 16;
constexpr int32_t kWriteProtectOffset = 0x1A;
constexpr int32_t kMediaTypeOffset = 0x1B;
constexpr int32_t kDiskSizeOffset = 0x1C;
constexpr int32_t kTrackTableOffset = 0x20;
constexpr int32_t kTrackCount = 164;
constexpr int32_t kMaxDisks = 64;

constexpr int32_t kSectorHeaderSize = 16;
constexpr int32_t kSectorCountOffset = 4;
constexpr int32_t kDensityOffset = 6;
constexpr int32_t kDeletedMarkOffset = 7;
constexpr int32_t kStatusOffset = 8;
constexpr int32_t kDataLengthOffset = 14;

// Every field of one sector header, as ReadSectorHeader decodes it.
struct SectorHeader {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  int32_t sectorCount = 0;  // 0 to 65,535
  uint8_t density = 0;
  uint8_t deletedMark = 0;
  uint8_t status = 0;
  int32_t dataLength = 0;  // 0 to 65,535
};

// Decodes a little-endian 16-bit field byte by byte: 0 to 65,535.
int32_t ReadLE16(const uint8_t* bytes);

// The next track of a run of sectors that goes on past a track's last sector: head 0 to
// head 1 of the cylinder, then head 0 of the next cylinder.
inline void StepToNextTrack(int32_t& track, int32_t& c, int32_t& h) {
  ++track;
  if (h == 0) {
    h = 1;
  } else {
    h = 0;
    ++c;
  }
}

// Decodes a little-endian 32-bit field byte by byte. A value of 2^31 or more comes back as
// the negative number with the same 32 bits.
int32_t ReadLE32(const uint8_t* bytes);

// Why the last D88File::Open returned false.
enum class OpenError : int32_t {
  kNone = 0,        // it succeeded (or closed the file, or was never called)
  kCannotOpen,      // the file could not be opened for reading: missing, not permitted, ...
  kCannotPosition,  // it opened but cannot be positioned: a pipe, say
  kCannotRead,      // it opened but its first bytes cannot be read: a directory, say
};

// One open D88 file, its disk table and one selected disk.
//
// Owns its stream: Open(nullptr) and the destructor close it. Allocates nothing else, never
// throws and never prints; every failure shows only in a result. Every operation that reads
// positions the stream itself, so calls may come in any order.
//
// The object holds its 64 KiB read block and its tables inside itself: sizeof(D88File) is
// between 64 and 68 KiB. It is meant to live long (one per file, reused by Open; static,
// on the heap or in a long-lived owner), not on a small stack such as a thread's.
class D88File {
 public:
  D88File() = default;
  ~D88File();

  D88File(const D88File&) = delete;
  D88File& operator=(const D88File&) = delete;

  // Opens `path` for reading ("rb") and finds its disk images: from offset 0, each complete
  // disk header counts as an image and its disk size leads to the next, up to 64 images.
  // Returns false when the file cannot be opened, read or positioned (a directory or a pipe,
  // say); true otherwise, also when no image is found. A file already open is closed first,
  // and no disk is selected until SelectDisk succeeds.
  // Open(nullptr) closes the file and returns true; it keeps the last selection's name.
  bool Open(const char* path);

  // Why the last Open failed; OpenError::kNone after one that succeeded.
  OpenError LastOpenError() const { return openError; }

  // The errno value that the failing call of the last Open left (as it was before the file
  // was closed again), for the system's reason in a message; 0 when it left none or Open
  // succeeded.
  int LastOpenErrno() const { return openErrno; }

  // The number of images found by the last Open, 0 to 64; 0 while no file is open.
  int32_t DiskCount() const { return diskCount; }

  // True when the last Open stopped at 64 images with a further whole disk header after
  // the 64th: that image and what follows it are not read.
  bool MoreDisks() const { return moreDisks; }

  // Makes image `index` (0 to DiskCount() - 1) the selected disk by reading its disk header
  // again. On an invalid index or an unreadable header the selection is reset (disk size 0,
  // media type -1, empty name), no sector read gives data, and the result is false. With no
  // file open: false, and nothing changes.
  bool SelectDisk(int32_t index);

  // Sets the sector numbers between which ReadSectors steps on one track. Stored unchecked.
  void SetSectorRange(int32_t first, int32_t last) {
    firstSector = first;
    lastSector = last;
  }

  // The selected disk's name: at most 16 bytes, zero-terminated, no character set applied.
  const char* DiskName() const { return name; }

  // The selected disk's media type byte, 0 to 255; -1 while no disk is selected.
  int32_t MediaType() const { return mediaType; }

  // The file offset of image `index` (0 to DiskCount() - 1), or -1 for any other index.
  int32_t DiskOffset(int32_t index) const {
    return index >= 0 && index < diskCount ? diskOffsets[index] : -1;
  }

  // The selected disk's disk size as stored (2^31 or more comes back negative); 0 while no
  // disk is selected.
  int32_t DiskSize() const { return diskSize; }

  // The selected disk's write-protect byte, 0 to 255; -1 while no disk is selected.
  int32_t WriteProtect() const { return writeProtect; }

  // Entry `track` of the selected disk's track table as stored; 0 for an index outside 0 to
  // 163 and while no disk is selected.
  int32_t TrackOffset(int32_t track) const;

  // The file position of the first sector record of `track`, as the sector reads reach it;
  // -1 when they refuse the track (see ReadSector).
  int64_t TrackPosition(int32_t track) const;

  // Decodes the 16-byte sector header at file position `position` into `header`. False,
  // with `header` unchanged, when no whole header can be read there.
  bool ReadSectorHeader(int64_t position, SectorHeader* header);

  // Copies up to `size` bytes from file position `position` into `dest` and returns the
  // number copied: fewer at the end of the file, 0 past it.
  // REQUIRES: `dest` holds at least `size` bytes.
  int32_t ReadData(int64_t position, uint8_t* dest, int32_t size);

  // Copies the data of the first record on track `track` whose sector ID is (c, h, r, n)
  // into `dest`, at most `limit` bytes, and returns the number of bytes copied. Returns 0
  // when the track or the sector is not there. The walk ends after the record whose
  // position, counted from 1, equals its own sector count, or at a record with count 0.
  // A record cut short by the end of the file gives the bytes that could be read.
  // REQUIRES: `dest` holds at least `limit` bytes.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                     int32_t limit);

  // Reads `length` bytes of consecutive sectors into `dest` in pieces of 128 << n bytes,
  // starting at sector (c, h, r, n) on track `track`. After sector number lastSector it
  // steps to firstSector of the next track: head 0 to head 1, then the next cylinder.
  // Returns the bytes read in whole pieces: `length`, or the pieces before the first one
  // that was missing or short (whose bytes may still stand in `dest` after them).
  // A size code whose piece does not fit a positive int32_t reads nothing.
  // REQUIRES: `dest` holds at least `length` bytes.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                      int32_t length);

  // Calls visit(header, position) for each record of track `track` in stored order, with
  // the record's decoded sector header and the file position of that header, as the sector
  // reads walk the track: from its first record to the one whose place (from 1) equals its
  // own sector count, or to where no whole header can be read. Ends early when `visit`
  // returns false. A track that the reads refuse has no records. `visit` may call any other
  // operation of this object.
  template <typename Visit>
  void ForEachRecord(int32_t track, Visit visit) {
    const int64_t start = TrackPosition(track);
    if (start < 0) return;
    auto decode = [&visit](const uint8_t* bytes, int64_t position) {
      return visit(DecodeSectorHeader(bytes), position);
    };
    WalkRecords(start, decode);
  }

  // Writes the C, H, R, N bytes of each record of track `track`, in stored order, as 4-byte
  // entries into `dest`, while whole entries fit in `limit`. Returns the bytes written.
  // A record with sector count 0 is listed and does not end the walk.
  // REQUIRES: `dest` holds at least `limit` bytes.
  int32_t ReadSectorIds(int32_t track, uint8_t* dest, int32_t limit);

 private:
  // Reads are served from a block of the file that the object holds, so that walking a
  // track costs no library call per record and moving within the block no seek. Open and
  // SelectDisk read the file afresh; the sector reads of one selected disk share the block.
  // A fill is 8 KiB after a jump and doubles while a walk reads on, up to the block's 64 KiB
  // (measured: larger blocks walk no faster).
  static constexpr int32_t kFirstFillSize = 8192;
  static constexpr int32_t kBlockSize = 65536;

  // Where the first record with a sought sector ID keeps its data.
  struct SectorPlace {
    int64_t data;  // file position of the data; -1: not found
    int32_t dataLength;
  };

  // Forgets the block: the next read fetches from the file.
  void Invalidate();

  // Fills the block with the file's bytes around `position` (from a multiple of the fill
  // unit); false when nothing can be read there.
  bool FillBlock(int64_t position);

  // Positions the stream at file position `position` (0 or more); false when it cannot.
  bool SeekTo(int64_t position);

  // Copies up to `size` bytes from file position `position` into `dest` through the block,
  // and returns the number copied: fewer only at the end of the file.
  int32_t ReadBytes(int64_t position, uint8_t* dest, int32_t size);

  // The 16 sector-header bytes at file position `position`, in the block (or, where they
  // straddle its end, in a copy); null when the file ends before them. Valid until the
  // next read.
  const uint8_t* HeaderAt(int64_t position);

  // The fields of the 16 sector-header bytes at `bytes`.
  static SectorHeader DecodeSectorHeader(const uint8_t* bytes) {
    SectorHeader header;
    header.c = bytes[0];
    header.h = bytes[1];
    header.r = bytes[2];
    header.n = bytes[3];
    header.sectorCount = ReadLE16(bytes + kSectorCountOffset);
    header.density = bytes[kDensityOffset];
    header.deletedMark = bytes[kDeletedMarkOffset];
    header.status = bytes[kStatusOffset];
    header.dataLength = ReadLE16(bytes + kDataLengthOffset);
    return header;
  }

  // Walks the records that follow each other from file position `record`: calls
  // visit(header bytes, position) for each, and ends when it returns false, after the record
  // whose place in the walk (from 1) equals its own sector count, or where no whole header
  // can be read. The header bytes are valid only until `visit` reads the file.
  template <typename Visit>
  void WalkRecords(int64_t record, Visit& visit) {
    // The position is 64-bit: with disagreeing sector counts the walk may run on through
    // the rest of the file, however long it is.
    for (int64_t position = 0;; ++position) {
      // Where the block holds a whole header, the walk reads it in place.
      const int64_t offset = record - blockStart;
      const uint8_t* header = offset >= 0 && offset <= blockLength - kSectorHeaderSize
                                  ? block + offset
                                  : HeaderAt(record);
      if (header == nullptr) return;
      const int32_t sectorCount = ReadLE16(header + kSectorCountOffset);
      const int32_t dataLength = ReadLE16(header + kDataLengthOffset);
      if (!visit(header, record)) return;
      record += kSectorHeaderSize + dataLength;
      if (position == sectorCount - 1) return;
    }
  }

  // True only when all `size` bytes at file offset `offset` were read into `dest`.
  bool ReadAt(int32_t offset, uint8_t* dest, int32_t size);

  // Walks the track whose first record lies at file position `start`, as ReadSector does,
  // and notes in places[r] the first record with ID (c, h, r, n) for each r from firstR to
  // lastR (0 to 255). The walk ends early once all of them are found.
  void FindSectors(int64_t start, int32_t c, int32_t h, int32_t firstR, int32_t lastR, int32_t n,
                   SectorPlace* places);

  std::FILE* file = nullptr;
  OpenError openError = OpenError::kNone;
  int openErrno = 0;
  int32_t diskCount = 0;
  int32_t firstSector = 1;
  int32_t lastSector = 16;
  int32_t diskOffsets[kMaxDisks] = {};
  int32_t diskSize = 0;
  int32_t diskOffset = 0;
  int32_t trackOffsets[kTrackCount] = {};
  int32_t mediaType = -1;
  char name[kDiskNameSize + 1] = {};
  bool moreDisks = false;
  int32_t writeProtect = -1;
  uint8_t block[kBlockSize] = {};
  uint8_t straddling[kSectorHeaderSize] = {};
  int64_t blockStart = 0;
  int32_t blockLength = 0;
  int32_t fillSize = kFirstFillSize;
  int64_t streamPosition = -1;  // where the stream stands; -1: unknown
};

}  // namespace d88

#endif  // D88CUT_D88_D88_FILE_H_
