#include "d88_file.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The int32_t with the same 32 bits as `value`, without relying on an implementation-defined
// narrowing conversion.
int32_t ToSigned32(uint32_t value) {
  if (value <= 0x7FFFFFFFu) return static_cast<int32_t>(value);
  return static_cast<int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

// The largest size code whose piece, 128 << n bytes, is a positive int32_t.
constexpr int32_t kMaxPieceSizeCode = 23;

// Record data up to this size is passed over by reading it through the stream's buffer: a
// seek costs a system call on common C libraries, a short copy does not.
constexpr int32_t kSkipByReadingMax = 4096;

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
  if (path == nullptr) return true;

  // A new file has no disk selected: the last file's track table must give no reads.
  diskOffset = -1;
  diskSize = 0;
  name[0] = '\0';
  file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  // A pipe cannot be positioned, and some systems open a directory for reading and fail
  // every read: neither is a file to scan.
  if (std::fseek(file, 0, SEEK_SET) != 0 || (std::fgetc(file) == EOF && std::ferror(file) != 0)) {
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

bool D88File::ReadAt(int32_t offset, uint8_t* dest, int32_t size) {
  if (std::fseek(file, offset, SEEK_SET) != 0) return false;
  return std::fread(dest, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
}

bool D88File::SkipData(int32_t dataLength) {
  if (dataLength > kSkipByReadingMax) return std::fseek(file, dataLength, SEEK_CUR) == 0;
  // A short read at the end of the file is no error: the next header read finds nothing,
  // as it would after a seek past the end.
  uint8_t discard[kSkipByReadingMax];
  std::fread(discard, 1, static_cast<size_t>(dataLength), file);
  return true;
}

bool D88File::SeekTo(int64_t position) {
  if (position < 0 || position > LONG_MAX) return false;
  return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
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

bool D88File::SeekTrack(int32_t track) {
  const int64_t position = TrackPosition(track);
  return position >= 0 && SeekTo(position);
}

bool D88File::ReadSectorHeader(int64_t position, SectorHeader* header) {
  uint8_t bytes[kSectorHeaderSize];
  if (file == nullptr || !SeekTo(position)) return false;
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  header->c = bytes[0];
  header->h = bytes[1];
  header->r = bytes[2];
  header->n = bytes[3];
  header->sectorCount = ReadLE16(bytes + kSectorCountOffset);
  header->density = bytes[kDensityOffset];
  header->deletedMark = bytes[kDeletedMarkOffset];
  header->status = bytes[kStatusOffset];
  header->dataLength = ReadLE16(bytes + kDataLengthOffset);
  return true;
}

int32_t D88File::ReadData(int64_t position, uint8_t* dest, int32_t size) {
  if (file == nullptr || size <= 0 || !SeekTo(position)) return 0;
  return static_cast<int32_t>(std::fread(dest, 1, static_cast<size_t>(size), file));
}

int32_t D88File::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                            uint8_t* dest, int32_t limit) {
  if (!SeekTrack(track)) return 0;
  // The position is 64-bit: with disagreeing sector counts the walk may run on through
  // the rest of the file, however long it is.
  for (int64_t position = 0;; ++position) {
    uint8_t header[kSectorHeaderSize];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return 0;
    const int32_t sectorCount = ReadLE16(header + kSectorCountOffset);
    const int32_t dataLength = ReadLE16(header + kDataLengthOffset);
    if (sectorCount == 0) return 0;
    if (header[0] == c && header[1] == h && header[2] == r && header[3] == n) {
      const int32_t wanted = limit < 0 ? 0 : (dataLength < limit ? dataLength : limit);
      return static_cast<int32_t>(std::fread(dest, 1, static_cast<size_t>(wanted), file));
    }
    if (!SkipData(dataLength)) return 0;
    if (position == sectorCount - 1) return 0;
  }
}

int32_t D88File::ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                             uint8_t* dest, int32_t length) {
  if (n < 0 || n > kMaxPieceSizeCode) return 0;
  int32_t pieceSize = 128 << n;
  int32_t total = 0;
  // A piece is read only while its sector ID and track are valid, so the steps below
  // stay far from overflow.
  while (total < length) {
    if (length - total < pieceSize) pieceSize = length - total;
    if (ReadSector(track, c, h, r, n, dest + total, pieceSize) < pieceSize) return total;
    total += pieceSize;
    if (r == lastSector) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector;
    } else {
      ++r;
    }
  }
  return total;
}

int32_t D88File::ReadSectorIds(int32_t track, uint8_t* dest, int32_t limit) {
  if (!SeekTrack(track)) return 0;
  int32_t written = 0;
  for (int64_t position = 0;; ++position) {
    if (limit - written < 4) break;
    uint8_t header[kSectorHeaderSize];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) break;
    std::memcpy(dest + written, header, 4);
    written += 4;
    const int32_t sectorCount = ReadLE16(header + kSectorCountOffset);
    if (!SkipData(ReadLE16(header + kDataLengthOffset))) break;
    if (position == sectorCount - 1) break;
  }
  return written;
}
