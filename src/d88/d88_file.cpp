#include "d88_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace d88 {

// What the header says of the object's size, kept true.
static_assert(sizeof(D88File) >= size_t{64} * 1024 && sizeof(D88File) <= size_t{68} * 1024,
              "d88_file.h states the object's size");

namespace {

// The int32_t with the same 32 bits as `value`, without relying on an implementation-defined
// narrowing conversion.
int32_t ToSigned32(uint32_t value) {
  if (value <= 0x7FFFFFFFu) return static_cast<int32_t>(value);
  return static_cast<int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

// The largest size code whose piece, 128 << n bytes, is a positive int32_t.
constexpr int32_t kMaxPieceSizeCode = 23;

}  // namespace

int32_t ReadLE16(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) |
                              (static_cast<uint32_t>(bytes[1]) << 8));
}

int32_t ReadLE32(const uint8_t* bytes) {
  return ToSigned32(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                    (static_cast<uint32_t>(bytes[2]) << 16) |
                    (static_cast<uint32_t>(bytes[3]) << 24));
}

D88File::~D88File() {
  if (file != nullptr) std::fclose(file);
}

bool D88File::Open(const char* path) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  diskCount = 0;
  mediaType = -1;
  writeProtect = -1;
  moreDisks = false;
  openError = OpenError::kNone;
  openErrno = 0;
  if (path == nullptr) return true;

  // A new file has no disk selected: the last file's track table must give no reads.
  diskOffset = -1;
  diskSize = 0;
  name[0] = '\0';
  errno = 0;
  file = std::fopen(path, "rb");
  if (file == nullptr) {
    openErrno = errno;
    openError = OpenError::kCannotOpen;
    return false;
  }
  // A pipe cannot be positioned, and some systems open a directory for reading and fail
  // every read: neither is a file to scan.
  Invalidate();
  streamPosition = 0;
  errno = 0;
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    openErrno = errno;
    openError = OpenError::kCannotPosition;
  } else if (!FillBlock(0) && std::ferror(file) != 0) {
    openErrno = errno;
    openError = OpenError::kCannotRead;
  }
  if (openError != OpenError::kNone) {
    std::fclose(file);
    file = nullptr;
    return false;
  }

  uint32_t offset = 0;
  uint8_t header[kDiskHeaderSize];
  while (diskCount < kMaxDisks) {
    diskOffsets[diskCount] = ToSigned32(offset);
    if (diskOffsets[diskCount] < 0) break;
    if (!ReadAt(diskOffsets[diskCount], header, kDiskHeaderSize)) break;
    offset += static_cast<uint32_t>(ReadLE32(header + kDiskSizeOffset));
    ++diskCount;
  }
  if (diskCount == kMaxDisks) {
    const int32_t next = ToSigned32(offset);
    moreDisks = next >= 0 && ReadAt(next, header, kDiskHeaderSize);
  }
  return true;
}

bool D88File::SelectDisk(int32_t index) {
  if (file == nullptr) return false;
  // A disk header is always read afresh from the file.
  Invalidate();
  diskOffset = -1;
  mediaType = -1;
  writeProtect = -1;
  diskSize = 0;
  name[0] = '\0';
  if (index < 0 || index >= diskCount) return false;

  uint8_t header[kDiskHeaderSize];
  if (!ReadAt(diskOffsets[index], header, kDiskHeaderSize)) return false;
  diskOffset = diskOffsets[index];
  for (int32_t i = 0; i < kTrackCount; ++i) {
    trackOffsets[i] = ReadLE32(&header[kTrackTableOffset + 4 * i]);
  }
  mediaType = header[kMediaTypeOffset];
  writeProtect = header[kWriteProtectOffset];
  diskSize = ReadLE32(header + kDiskSizeOffset);
  int32_t length = 0;
  while (length < kDiskNameSize && header[length] != 0) ++length;
  std::memcpy(name, header, static_cast<size_t>(length));
  std::memset(name + length, 0, static_cast<size_t>(kDiskNameSize - length));
  return true;
}

void D88File::Invalidate() {
  blockStart = 0;
  blockLength = 0;
  fillSize = kFirstFillSize;
}

bool D88File::FillBlock(int64_t position) {
  if (position < 0) return false;
  // Reading on where the last fill ended (a long walk) fetches more each time; a jump
  // elsewhere starts small again, as one track is mostly all that an operation needs.
  if (blockLength > 0 && position == blockStart + blockLength) {
    fillSize = fillSize * 2 > kBlockSize ? kBlockSize : fillSize * 2;
  } else {
    fillSize = kFirstFillSize;
  }
  // Fills start at a multiple of the fill unit, which lets the C library read straight
  // into the block.
  position -= position % kFirstFillSize;
  blockStart = position;
  blockLength = 0;
  if (position != streamPosition && !SeekTo(position)) return false;
  blockLength = static_cast<int32_t>(std::fread(block, 1, static_cast<size_t>(fillSize), file));
  streamPosition = position + blockLength;
  if (blockLength < fillSize) streamPosition = -1;  // at the end, or after an error
  return blockLength > 0;
}

bool D88File::SeekTo(int64_t position) {
#if defined(_WIN32)
  // Windows keeps long at 32 bits; its C library's 64-bit fseek reaches any position.
  return _fseeki64(file, position, SEEK_SET) == 0;
#else
  if (position <= LONG_MAX) return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
  // Beyond what fseek reaches where long is 32 bits (and not Windows): read on from where
  // the stream is. Backwards cannot be reached this way.
  if (streamPosition < 0 || position < streamPosition) return false;
  while (streamPosition < position) {
    const int64_t gap = position - streamPosition;
    const size_t step = static_cast<size_t>(gap < kBlockSize ? gap : kBlockSize);
    const size_t got = std::fread(block, 1, step, file);
    streamPosition += static_cast<int64_t>(got);
    if (got < step) return false;
  }
  return true;
#endif
}

int32_t D88File::ReadBytes(int64_t position, uint8_t* dest, int32_t size) {
  int32_t done = 0;
  while (done < size) {
    const int64_t at = position + done;
    if (at < blockStart || at >= blockStart + blockLength) {
      if (!FillBlock(at) || at >= blockStart + blockLength) break;
    }
    const int64_t available = blockStart + blockLength - at;
    const int32_t wanted = size - done;
    const int32_t step = available < wanted ? static_cast<int32_t>(available) : wanted;
    std::memcpy(dest + done, block + (at - blockStart), static_cast<size_t>(step));
    done += step;
  }
  return done;
}

const uint8_t* D88File::HeaderAt(int64_t position) {
  const int64_t offset = position - blockStart;
  if (offset >= 0 && offset <= blockLength - kSectorHeaderSize) return block + offset;
  if (ReadBytes(position, straddling, kSectorHeaderSize) != kSectorHeaderSize) return nullptr;
  return straddling;
}

bool D88File::ReadAt(int32_t offset, uint8_t* dest, int32_t size) {
  return ReadBytes(offset, dest, size) == size;
}

int32_t D88File::TrackOffset(int32_t track) const {
  if (diskOffset < 0 || track < 0 || track >= kTrackCount) return 0;
  return trackOffsets[track];
}

int64_t D88File::TrackPosition(int32_t track) const {
  if (file == nullptr) return -1;
  // No disk is selected: the track table may still hold an earlier disk's or file's.
  if (diskOffset < 0) return -1;
  if (track < 0 || track >= kTrackCount) return -1;
  const int32_t trackOffset = trackOffsets[track];
  if (trackOffset == 0) return -1;
  if (trackOffset > diskSize) return -1;
  const int32_t position =
      ToSigned32(static_cast<uint32_t>(diskOffset) + static_cast<uint32_t>(trackOffset));
  return position < 0 ? -1 : position;
}

bool D88File::ReadSectorHeader(int64_t position, SectorHeader* header) {
  uint8_t bytes[kSectorHeaderSize];
  if (file == nullptr) return false;
  if (ReadBytes(position, bytes, kSectorHeaderSize) != kSectorHeaderSize) return false;
  *header = DecodeSectorHeader(bytes);
  return true;
}

int32_t D88File::ReadData(int64_t position, uint8_t* dest, int32_t size) {
  if (file == nullptr || size <= 0) return 0;
  return ReadBytes(position, dest, size);
}

int32_t D88File::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                            uint8_t* dest, int32_t limit) {
  const int64_t start = TrackPosition(track);
  if (start < 0) return 0;
  int32_t copied = 0;
  auto visit = [&](const uint8_t* header, int64_t record) {
    if (ReadLE16(header + kSectorCountOffset) == 0) return false;
    if (header[0] != c || header[1] != h || header[2] != r || header[3] != n) return true;
    const int32_t dataLength = ReadLE16(header + kDataLengthOffset);
    const int32_t wanted = limit < 0 ? 0 : (dataLength < limit ? dataLength : limit);
    copied = ReadBytes(record + kSectorHeaderSize, dest, wanted);
    return false;
  };
  WalkRecords(start, visit);
  return copied;
}

void D88File::FindSectors(int64_t start, int32_t c, int32_t h, int32_t firstR, int32_t lastR,
                          int32_t n, SectorPlace* places) {
  for (int32_t r = firstR; r <= lastR; ++r) places[r].data = -1;
  int32_t missing = lastR - firstR + 1;
  auto visit = [&](const uint8_t* header, int64_t record) {
    if (ReadLE16(header + kSectorCountOffset) == 0) return false;
    const int32_t r = header[2];
    if (header[0] == c && header[1] == h && header[3] == n && r >= firstR && r <= lastR &&
        places[r].data < 0) {
      places[r].data = record + kSectorHeaderSize;
      places[r].dataLength = ReadLE16(header + kDataLengthOffset);
      --missing;
    }
    return missing > 0;
  };
  if (missing > 0) WalkRecords(start, visit);
}

int32_t D88File::ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                             uint8_t* dest, int32_t length) {
  if (n < 0 || n > kMaxPieceSizeCode) return 0;
  const int32_t fullPiece = 128 << n;
  int32_t total = 0;
  // Each track of the run is walked once for all of its pieces: the first record with each
  // wanted ID, within the walk's usual end, is the one that a walk per piece would find.
  SectorPlace places[256];
  while (total < length) {
    const int64_t start = TrackPosition(track);
    // Only sector IDs of bytes can be on a track.
    if (start < 0 || c < 0 || c > 255 || h < 0 || h > 255 || r < 0 || r > 255) return total;
    const int64_t piecesLeft = (int64_t{length} - total + fullPiece - 1) / fullPiece;
    // The pieces up to sector lastSector lie on this track; above it, r only rises.
    const int64_t piecesHere =
        r <= lastSector ? std::min<int64_t>(piecesLeft, int64_t{lastSector} - r + 1) : piecesLeft;
    const int32_t lastR = static_cast<int32_t>(std::min<int64_t>(r + piecesHere - 1, 255));
    FindSectors(start, c, h, r, lastR, n, places);
    for (int32_t pieceR = r; pieceR < r + piecesHere; ++pieceR) {
      const int32_t pieceSize = length - total < fullPiece ? length - total : fullPiece;
      if (pieceR > lastR || places[pieceR].data < 0) return total;
      const int32_t dataLength = places[pieceR].dataLength;
      const int32_t wanted = dataLength < pieceSize ? dataLength : pieceSize;
      if (ReadBytes(places[pieceR].data, dest + total, wanted) < pieceSize) return total;
      total += pieceSize;
    }
    // The last piece here was sector lastSector: on to the first sector of the next track.
    StepToNextTrack(track, c, h);
    r = firstSector;
  }
  return total;
}

int32_t D88File::ReadSectorIds(int32_t track, uint8_t* dest, int32_t limit) {
  const int64_t start = TrackPosition(track);
  if (start < 0) return 0;
  int32_t written = 0;
  auto visit = [&](const uint8_t* header, int64_t) {
    if (limit - written < 4) return false;
    std::memcpy(dest + written, header, 4);
    written += 4;
    return true;
  };
  WalkRecords(start, visit);
  return written;
}

}  // namespace d88
