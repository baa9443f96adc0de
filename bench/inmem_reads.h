/* What the in-memory floors share: the file in memory, the LE helpers, and the sector
   reads' walk of one track, as the reader walks it. */
#ifndef D88CUT_BENCH_INMEM_READS_H_
#define D88CUT_BENCH_INMEM_READS_H_

#include <stdint.h>
#include <string.h>

static const uint8_t* file;
static uint64_t fileSize;

static uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

/* The walk of one track from file position `start` that notes the first record of each
   sector number from firstR to lastR with ID (c, h, r, 1): data[r] and length[r]. */
static void Walk(uint64_t start, int c, int h, int firstR, int lastR, int64_t* data,
                 uint32_t* length) {
  int missing = lastR - firstR + 1;
  uint64_t at = start;
  for (int r = firstR; r <= lastR; ++r) data[r] = -1;
  for (uint64_t position = 0; missing > 0; ++position) {
    const uint8_t* header;
    uint32_t count, dataLength;
    if (at + 16 > fileSize) return;
    header = file + at;
    count = Le16(header + 4);
    dataLength = Le16(header + 14);
    if (count == 0) return;
    if (header[0] == c && header[1] == h && header[3] == 1 && header[2] >= firstR &&
        header[2] <= lastR && data[header[2]] < 0) {
      data[header[2]] = (int64_t)(at + 16);
      length[header[2]] = dataLength;
      --missing;
    }
    at += 16 + dataLength;
    if (position == count - 1) return;
  }
}

/* Copies what is there of `size` bytes at `data`; the number copied. */
static uint32_t Copy(int64_t data, uint32_t dataLength, uint8_t* dest, uint32_t size) {
  uint32_t wanted = dataLength < size ? dataLength : size;
  if (data < 0) return 0;
  if ((uint64_t)data + wanted > fileSize) wanted = (uint32_t)(fileSize - (uint64_t)data);
  memcpy(dest, file + data, wanted);
  return wanted;
}

#endif /* D88CUT_BENCH_INMEM_READS_H_ */
