// libFuzzer target: arbitrary bytes as a D88 file through every operation of d88::D88File.
// Each result is compared with what the same bytes, held in memory, say: the disk table,
// the disk headers, sector headers, data and the records a track walk reaches, also when
// each step of a walk reads elsewhere. ReadSectors
// is compared with one ReadSector per piece.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "d88/d88_file.h"
#include "scratch.h"

namespace {

using d88fuzz::Check;

// The largest limit and run length that the checks below ask for.
constexpr int32_t kMaxLimit = 4096;
constexpr int32_t kMaxLength = 255 * 64;

// The input as the reader must see it: a file of these bytes.
struct Bytes {
  const uint8_t* data;
  int64_t size;

  bool Holds(int64_t position, int64_t length) const {
    return position >= 0 && length >= 0 && position <= size && length <= size - position;
  }
  uint32_t Le16(int64_t at) const { return data[at] | (uint32_t{data[at + 1]} << 8); }
  uint32_t Le32(int64_t at) const { return Le16(at) | (Le16(at + 2) << 16); }
};

// A buffer of exactly `size` bytes (at most N) at the end of an array on the stack, so that a
// write past it reaches the array's redzone and is caught. No heap allocation: the targets
// run thousands of times a second.
template <int32_t N>
struct EndBuffer {
  uint8_t bytes[N];
  uint8_t* At(int32_t size) { return bytes + N - (size < 0 ? 0 : size > N ? N : size); }
};

// memcmp that accepts the null data of an empty buffer.
bool SameBytes(const uint8_t* a, const uint8_t* b, int64_t size) {
  return size <= 0 || std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

int32_t Signed(uint32_t value) {
  return value < 0x80000000u ? static_cast<int32_t>(value)
                             : static_cast<int32_t>(value - 0x80000000u) - 0x7FFFFFFF - 1;
}

// The disk table a scan of the bytes finds: each whole disk header from offset 0, its disk
// size leading to the next (32-bit), up to 64.
struct DiskTable {
  int32_t count = 0;
  uint32_t offsets[d88::kMaxDisks] = {};
  bool more = false;
};

DiskTable ScanDisks(const Bytes& bytes) {
  DiskTable table;
  uint32_t offset = 0;
  auto headerAt = [&bytes](uint32_t at) {
    return at < 0x80000000u && bytes.Holds(at, d88::kDiskHeaderSize);
  };
  while (table.count < d88::kMaxDisks && headerAt(offset)) {
    table.offsets[table.count++] = offset;
    offset += bytes.Le32(offset + d88::kDiskSizeOffset);
  }
  table.more = table.count == d88::kMaxDisks && headerAt(offset);
  return table;
}

// What ReadSector must give from the walk that starts at `start`: the first record with
// the ID, at most `limit` bytes of it; the walk ends after the record whose place (from 1)
// equals its sector count, at a record with count 0, or where no whole header is left.
int32_t ModelReadSector(const Bytes& bytes, int64_t start, const uint8_t id[4], int32_t limit,
                        uint8_t* dest) {
  int64_t record = start;
  for (int64_t place = 1; bytes.Holds(record, d88::kSectorHeaderSize); ++place) {
    const uint8_t* header = bytes.data + record;
    const uint32_t count = bytes.Le16(record + d88::kSectorCountOffset);
    const uint32_t dataLength = bytes.Le16(record + d88::kDataLengthOffset);
    if (count == 0) return 0;
    if (std::memcmp(header, id, 4) == 0) {
      int64_t wanted = limit < 0 ? 0 : (dataLength < uint32_t(limit) ? dataLength : limit);
      const int64_t data = record + d88::kSectorHeaderSize;
      if (wanted > bytes.size - data) wanted = bytes.size - data;
      if (wanted > 0) std::memcpy(dest, bytes.data + data, static_cast<size_t>(wanted));
      return static_cast<int32_t>(wanted);
    }
    record += d88::kSectorHeaderSize + dataLength;
    if (place == count) return 0;
  }
  return 0;
}

// What ReadSectorIds must write into `ids`: every record's ID (count 0 included) while whole
// entries fit in `limit`, ending as the walk ends. Returns the bytes written.
int32_t ModelSectorIds(const Bytes& bytes, int64_t start, int32_t limit, uint8_t* ids) {
  int32_t written = 0;
  int64_t record = start;
  for (int64_t place = 1; bytes.Holds(record, d88::kSectorHeaderSize); ++place) {
    if (limit - written < 4) break;
    std::memcpy(ids + written, bytes.data + record, 4);
    written += 4;
    const uint32_t count = bytes.Le16(record + d88::kSectorCountOffset);
    record += d88::kSectorHeaderSize + bytes.Le16(record + d88::kDataLengthOffset);
    if (place == count) break;
  }
  return written;
}

void CheckReadSector(d88::D88File& d88, const Bytes& bytes, int32_t track, const uint8_t id[4],
                     int32_t limit) {
  EndBuffer<kMaxLimit> got;
  EndBuffer<kMaxLimit> expected;
  const int32_t read = d88.ReadSector(track, id[0], id[1], id[2], id[3], got.At(limit), limit);
  const int64_t start = d88.TrackPosition(track);
  const int32_t modelled =
      start < 0 ? 0 : ModelReadSector(bytes, start, id, limit, expected.At(limit));
  Check(read == modelled);
  Check(SameBytes(got.At(limit), expected.At(limit), read));
}

void CheckSectorIds(d88::D88File& d88, const Bytes& bytes, int32_t track, int32_t limit) {
  EndBuffer<kMaxLimit> got;
  EndBuffer<kMaxLimit> expected;
  const int32_t written = d88.ReadSectorIds(track, got.At(limit), limit);
  const int64_t start = d88.TrackPosition(track);
  const int32_t modelled = start < 0 ? 0 : ModelSectorIds(bytes, start, limit, expected.At(limit));
  Check(written == modelled && SameBytes(got.At(limit), expected.At(limit), written));
}

// ReadSectors as one ReadSector per piece, stepping as the run does: what the one walk per
// track must give, byte for byte.
int32_t ReadSectorsPieceByPiece(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r,
                                int32_t n, uint8_t* dest, int32_t length, int32_t first,
                                int32_t last) {
  if (n < 0 || n > 23) return 0;
  int32_t pieceSize = 128 << n;
  int32_t total = 0;
  while (total < length) {
    if (length - total < pieceSize) pieceSize = length - total;
    if (d88.ReadSector(track, c, h, r, n, dest + total, pieceSize) < pieceSize) return total;
    total += pieceSize;
    if (r == last) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = first;
    } else {
      ++r;
    }
  }
  return total;
}

void CheckReadSectors(d88::D88File& d88, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      int32_t length, int32_t first, int32_t last) {
  d88.SetSectorRange(first, last);
  EndBuffer<kMaxLength> got;
  EndBuffer<kMaxLength> expected;
  std::memset(got.At(length), 0xA5, static_cast<size_t>(length));
  std::memset(expected.At(length), 0xA5, static_cast<size_t>(length));
  const int32_t read = d88.ReadSectors(track, c, h, r, n, got.At(length), length);
  const int32_t pieces =
      ReadSectorsPieceByPiece(d88, track, c, h, r, n, expected.At(length), length, first, last);
  Check(read == pieces && SameBytes(got.At(length), expected.At(length), length));
}

void CheckSectorHeader(d88::D88File& d88, const Bytes& bytes, int64_t position) {
  d88::SectorHeader header;
  header.dataLength = -7;  // untouched on a miss
  const bool read = d88.ReadSectorHeader(position, &header);
  Check(read == bytes.Holds(position, d88::kSectorHeaderSize));
  if (!read) {
    Check(header.dataLength == -7);
    return;
  }
  const uint8_t* raw = bytes.data + position;
  Check(header.c == raw[0] && header.h == raw[1] && header.r == raw[2] && header.n == raw[3]);
  Check(header.sectorCount == int32_t(bytes.Le16(position + d88::kSectorCountOffset)));
  Check(header.density == raw[d88::kDensityOffset]);
  Check(header.deletedMark == raw[d88::kDeletedMarkOffset]);
  Check(header.status == raw[d88::kStatusOffset]);
  Check(header.dataLength == int32_t(bytes.Le16(position + d88::kDataLengthOffset)));
}

void CheckReadData(d88::D88File& d88, const Bytes& bytes, int64_t position, int32_t size) {
  EndBuffer<kMaxLimit> got;
  const int32_t read = d88.ReadData(position, got.At(size), size);
  int64_t expected = 0;
  if (size > 0 && position >= 0 && position < bytes.size) {
    expected = bytes.size - position < size ? bytes.size - position : size;
  }
  Check(read == expected);
  Check(SameBytes(got.At(size), bytes.data + (read > 0 ? position : 0), read));
}

// ForEachRecord over the first `most` records of the track (after which the visit stops it)
// against the walk the bytes give. With `readElsewhere` each visit also reads from the middle
// of the file, which the contract allows: the walk must go on where it was.
void CheckForEachRecord(d88::D88File& d88, const Bytes& bytes, int32_t track, int32_t most,
                        bool readElsewhere) {
  const int64_t start = d88.TrackPosition(track);
  int64_t expected = start;
  int64_t place = 0;
  bool ended = start < 0;
  d88.ForEachRecord(track, [&](const d88::SectorHeader& header, int64_t position) {
    Check(!ended && position == expected);
    CheckSectorHeader(d88, bytes, position);
    Check(header.sectorCount == int32_t(bytes.Le16(position + d88::kSectorCountOffset)));
    Check(header.dataLength == int32_t(bytes.Le16(position + d88::kDataLengthOffset)) &&
          header.c == bytes.data[position] && header.r == bytes.data[position + 2]);
    if (readElsewhere) CheckReadData(d88, bytes, bytes.size / 2, 16);
    ++place;
    expected = position + d88::kSectorHeaderSize + header.dataLength;
    if (place == header.sectorCount) ended = true;
    return place < most;
  });
  // The walk stopped where the bytes end it, or where the visit did.
  if (place < most && !ended) Check(!bytes.Holds(expected, d88::kSectorHeaderSize));
}

// The selected disk's header fields against the bytes, or the reset state.
void CheckSelection(const d88::D88File& d88, const Bytes& bytes, const DiskTable& table,
                    int32_t index, bool selected) {
  Check(selected == (index >= 0 && index < table.count));
  if (!selected) {
    Check(d88.MediaType() == -1 && d88.WriteProtect() == -1 && d88.DiskSize() == 0);
    Check(d88.DiskName()[0] == '\0');
    for (int32_t track = 0; track < d88::kTrackCount; ++track) {
      Check(d88.TrackPosition(track) == -1 && d88.TrackOffset(track) == 0);
    }
    return;
  }
  const uint32_t offset = table.offsets[index];
  const uint8_t* header = bytes.data + offset;
  Check(d88.MediaType() == header[d88::kMediaTypeOffset]);
  Check(d88.WriteProtect() == header[d88::kWriteProtectOffset]);
  Check(d88.DiskSize() == Signed(bytes.Le32(offset + d88::kDiskSizeOffset)));
  size_t nameLength = 0;
  while (nameLength < d88::kDiskNameSize && header[nameLength] != 0) ++nameLength;
  Check(std::strlen(d88.DiskName()) == nameLength);
  Check(SameBytes(reinterpret_cast<const uint8_t*>(d88.DiskName()), header,
                  static_cast<int64_t>(nameLength)));
  Check(d88.TrackOffset(-1) == 0 && d88.TrackOffset(d88::kTrackCount) == 0);
  Check(d88.TrackPosition(-1) == -1 && d88.TrackPosition(d88::kTrackCount) == -1);
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    const uint32_t trackOffset =
        bytes.Le32(offset + d88::kTrackTableOffset + 4 * static_cast<uint32_t>(track));
    Check(d88.TrackOffset(track) == Signed(trackOffset));
    // A track that is read at all is read where its offset leads, 32-bit.
    const int64_t position = d88.TrackPosition(track);
    Check(position >= -1 && position <= 0x7FFFFFFF);
    if (position >= 0) Check(trackOffset != 0 && uint32_t(position) == offset + trackOffset);
  }
}

// Every sector read on the selected disk: the tracks the tools read, every track's first
// records, and tracks, IDs and limits taken from the input's last bytes.
void DriveDisk(d88::D88File& d88, const Bytes& bytes) {
  const uint8_t diskA[4] = {18, 0, 5, 1};
  const uint8_t diskB[4] = {33, 1, 1, 1};
  CheckReadSector(d88, bytes, 36, diskA, 256);
  CheckReadSector(d88, bytes, 67, diskB, 256);
  CheckReadSectors(d88, 36, 18, 0, 5, 1, 0x600, 1, 16);
  CheckReadSectors(d88, 67, 33, 1, 1, 1, 0x1000, 1, 16);
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    CheckSectorIds(d88, bytes, track, 64);
    CheckForEachRecord(d88, bytes, track, 4, false);
    const int64_t position = d88.TrackPosition(track);
    if (position >= 0) CheckSectorHeader(d88, bytes, position);
  }
  for (int64_t k = 0; k + 8 <= bytes.size && k < 64; k += 8) {
    const uint8_t* p = bytes.data + bytes.size - 8 - k;
    const int32_t track = p[0] - 40;  // -40 to 215: past both ends of the table
    const uint8_t id[4] = {p[1], p[2], p[3], static_cast<uint8_t>(p[4] % 8)};
    CheckReadSector(d88, bytes, track, id, p[7] * 3 - 2);
    CheckReadSectors(d88, track, p[1], p[2], p[3], p[4] % 26, p[7] * 64, p[5] % 20, p[6] % 20);
    CheckReadSectors(d88, track, p[1], p[2], p[3], p[4] % 4, p[7] * 37, 1, 16);
    CheckSectorIds(d88, bytes, track, p[6] * 5);
    CheckForEachRecord(d88, bytes, track, p[5] % 64 + 1, true);
  }
}

// The reads by file position, which no selection changes: places and sizes taken from the
// input's last bytes, around both ends of the file.
void DrivePositions(d88::D88File& d88, const Bytes& bytes) {
  CheckSectorHeader(d88, bytes, -1);
  CheckReadData(d88, bytes, -1, 16);
  for (int64_t k = 0; k + 8 <= bytes.size && k < 64; k += 8) {
    const uint8_t* p = bytes.data + bytes.size - 8 - k;
    const int64_t position = (int64_t{p[5]} << 8 | p[6]) * 4 - 16;
    CheckSectorHeader(d88, bytes, position);
    CheckSectorHeader(d88, bytes, bytes.size - 16 + p[1] % 20);
    CheckReadData(d88, bytes, position, p[7] * 9 - 9);
    CheckReadData(d88, bytes, bytes.size - p[2], p[3]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = d88fuzz::WriteInput(data, size);
  const Bytes bytes{data, static_cast<int64_t>(size)};
  const DiskTable table = ScanDisks(bytes);

  d88::D88File d88;
  Check(d88.Open(path.c_str()));
  Check(d88.DiskCount() == table.count && d88.MoreDisks() == table.more);
  for (int32_t index = -1; index <= table.count; ++index) {
    Check(d88.DiskOffset(index) ==
          (index >= 0 && index < table.count ? Signed(table.offsets[index]) : -1));
  }
  // The images the tools meet first and last, and selections that must fail. A file of 64
  // repeated images would take long to drive whole, and its images are alike.
  // A failed selection follows a good one, so that it shows what it must reset.
  std::vector<int32_t> indexes;
  for (int32_t index : {0, table.count, 1, 2, table.count - 1, -1}) {
    if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) {
      indexes.push_back(index);
    }
  }
  for (int32_t index : indexes) {
    const bool selected = d88.SelectDisk(index);
    CheckSelection(d88, bytes, table, index, selected);
    DriveDisk(d88, bytes);
    if (index == 0) DrivePositions(d88, bytes);
  }

  // Opening again leaves nothing of the last selection; closing leaves no file to read.
  if (table.count > 0) Check(d88.SelectDisk(0));
  Check(d88.Open(path.c_str()));
  Check(d88.DiskCount() == table.count);
  CheckSelection(d88, bytes, table, -1, false);
  Check(d88.Open(nullptr));
  Check(d88.DiskCount() == 0 && !d88.MoreDisks() && !d88.SelectDisk(0));
  Check(d88.TrackPosition(0) == -1 && d88.MediaType() == -1 && d88.WriteProtect() == -1);
  d88::SectorHeader header;
  uint8_t byte = 0;
  Check(!d88.ReadSectorHeader(0, &header) && d88.ReadData(0, &byte, 1) == 0);
  return 0;
}
