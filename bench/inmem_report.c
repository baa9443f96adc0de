/* The floor for d88tool's check and info: a static C program that reads the whole D88 file
   into memory and walks every record that d88tool's report walks: each track of every image
   (the reads' end rules, a record of sector count 0 ending the walk, at most 65,536 records a
   walk, images and track starts met before walked once, every record of the file walked at
   most eight times in all), looking at each record's fields and nothing else, and both
   identification reads of every image with the cut of the disk it is taken for, as the
   sector reads walk them. It prints the number of records walked: a yardstick, not a tool. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "inmem_reads.h"

/* Disk A, then Disk B: track, C, H, first R, pieces, sum. */
static const struct {
  int track, c, h, r, pieces;
  uint32_t sum;
} disks[2] = {{36, 18, 0, 5, 6, 32976u}, {67, 33, 1, 1, 16, 35824u}};

/* Both identification reads of the image at `offset`, and the cut of the disk it is taken
   for. */
static void Recognise(uint64_t offset) {
  static uint8_t buffer[4096];
  const uint8_t* header = file + offset;
  const uint32_t diskSize = Le32(header + 0x1C);
  int k, taken = -1;
  for (k = 0; k < 2; ++k) {
    const uint32_t trackOffset = Le32(header + 0x20 + 4 * disks[k].track);
    int64_t data[256];
    uint32_t length[256], sum = 0;
    int i;
    if (trackOffset == 0 || (int32_t)trackOffset > (int32_t)diskSize ||
        (int32_t)(uint32_t)(offset + trackOffset) < 0) {
      continue;
    }
    Walk((uint32_t)(offset + trackOffset), disks[k].c, disks[k].h, disks[k].r, disks[k].r, data,
         length);
    memset(buffer, 0, 256);
    if (Copy(data[disks[k].r], length[disks[k].r], buffer, 256) != 256) continue;
    for (i = 0; i < 256; ++i) sum += buffer[i];
    if (sum == disks[k].sum && taken < 0) taken = k;
  }
  if (taken >= 0) {
    const uint32_t trackOffset = Le32(header + 0x20 + 4 * disks[taken].track);
    int64_t data[256];
    uint32_t length[256];
    int i;
    Walk((uint32_t)(offset + trackOffset), disks[taken].c, disks[taken].h, disks[taken].r,
         disks[taken].r + disks[taken].pieces - 1, data, length);
    for (i = 0; i < disks[taken].pieces; ++i) {
      const int r = disks[taken].r + i;
      if (Copy(data[r], length[r], buffer + 256 * i, 256) < 256) break;
    }
  }
}

/* Track starts already walked: a small open-addressing set of file positions. */
static uint64_t starts[64 * 164 * 2];
static int Seen(uint64_t position) {
  const size_t size = sizeof starts / sizeof starts[0];
  size_t slot = (size_t)((position * 0x9E3779B97F4A7C15ull) >> 40) % size;
  while (starts[slot] != 0) {
    if (starts[slot] == position + 1) return 1;
    slot = (slot + 1) % size;
  }
  starts[slot] = position + 1;
  return 0;
}

int main(int argc, char* argv[]) {
  FILE* in;
  uint8_t* bytes;
  long size;
  uint64_t offset = 0, walked = 0, fields = 0, imageOffsets[64];
  int64_t budget;
  int image, images = 0;
  if (argc != 2) return 2;
  in = fopen(argv[1], "rb");
  if (in == NULL) return 1;
  fseek(in, 0, SEEK_END);
  size = ftell(in);
  rewind(in);
  bytes = malloc(size > 0 ? (size_t)size : 1);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  file = bytes;
  fileSize = (uint64_t)size;
  budget = 8 * (int64_t)(fileSize / 16 + 1);
  for (image = 0; image < 64 && offset <= 0x7FFFFFFFu && offset + 0x2B0 <= fileSize; ++image) {
    const uint8_t* header = file + offset;
    const uint32_t diskSize = Le32(header + 0x1C);
    int track, k, again = 0;
    for (k = 0; k < images; ++k) again |= imageOffsets[k] == offset;
    imageOffsets[images++] = offset;
    for (track = 0; track < 164 && !again; ++track) {
      const uint32_t trackOffset = Le32(header + 0x20 + 4 * track);
      uint64_t at;
      int64_t place;
      if (trackOffset == 0 || (int32_t)trackOffset > (int32_t)diskSize ||
          (int32_t)(uint32_t)(offset + trackOffset) < 0) {
        continue;
      }
      at = (uint32_t)(offset + trackOffset);
      if (Seen(at)) continue;
      for (place = 1; place <= 65536 && budget > 0 && at + 16 <= fileSize; ++place) {
        const uint8_t* record = file + at;
        const uint32_t count = Le16(record + 4);
        --budget;
        ++walked;
        fields += record[0] + record[1] + record[2] + record[3] + record[6] + record[7] + record[8];
        at += 16 + Le16(record + 14);
        if (count == 0 || place == count) break;
      }
    }
    if (!again) Recognise(offset);
    offset = (uint32_t)(offset + diskSize);
  }
  printf("%llu records walked (%llu)\n", (unsigned long long)walked, (unsigned long long)fields);
  free(bytes);
  return 0;
}
