/* The floor for d88tool ls and get --all on an N88-BASIC 2HD disk: a static C program that
   reads the whole D88 file into memory and walks its directory and FAT there, each cluster's
   sectors collected in one walk of its track (the end rules of the reader). Without DIR it
   prints a row per file (size, clusters, first cluster, name); with DIR it writes each file's
   content (ASCII up to its 0x1A, machine language by its header, BASIC as stored) there. No
   checks, no damage reports, no safe names: it is a yardstick, not a tool.

     d88_inmem_fat_walk FILE [DIR] */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kSystemTrack = 70, kSectors = 26, kClusters = 154, kEntries = 22 * 16, kFatSector = 24 };

static const uint8_t* file;
static uint64_t fileSize;
static uint8_t content[kClusters * kSectors * 256];

static uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

/* Notes in data[r] the data of the first record with ID (track / 2, track % 2, r, 1) for r
   from 1 to 26, or null. */
static void Walk(int track, const uint8_t** data) {
  uint64_t at = Le32(file + 0x20 + 4 * track);
  int missing = kSectors;
  for (int r = 0; r <= kSectors; ++r) data[r] = NULL;
  if (at == 0) return;
  for (uint64_t position = 0; missing > 0; ++position) {
    const uint8_t* header;
    uint32_t count, dataLength;
    if (at + 16 > fileSize) return;
    header = file + at;
    count = Le16(header + 4);
    dataLength = Le16(header + 14);
    if (count == 0) return;
    if (header[0] == track / 2 && header[1] == track % 2 && header[3] == 1 && header[2] >= 1 &&
        header[2] <= kSectors && data[header[2]] == NULL && dataLength >= 256 &&
        at + 16 + 256 <= fileSize) {
      data[header[2]] = header + 16;
      --missing;
    }
    at += 16 + dataLength;
    if (position == count - 1) return;
  }
}

int main(int argc, char** argv) {
  const uint8_t* system[kSectors + 1];
  const uint8_t* sectors[kSectors + 1];
  uint8_t directory[kEntries * 16];
  uint8_t* bytes;
  FILE* in;
  long size;
  if (argc < 2 || (in = fopen(argv[1], "rb")) == NULL) return 1;
  fseek(in, 0, SEEK_END);
  size = ftell(in);
  fseek(in, 0, SEEK_SET);
  bytes = malloc((size_t)size);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  file = bytes;
  fileSize = (uint64_t)size;
  if (fileSize < 0x2B0 || file[0x1B] != 0x20) return 2;
  Walk(kSystemTrack, system);
  for (int r = 1; r <= 22; ++r) {
    if (system[r] == NULL) return 2;
    memcpy(directory + (r - 1) * 256, system[r], 256);
  }
  if (system[kFatSector] == NULL) return 2;
  for (int entry = 0; entry < kEntries; ++entry) {
    const uint8_t* e = directory + entry * 16;
    const uint8_t* fat = system[kFatSector];
    uint8_t seen[kClusters] = {0};
    size_t length = 0;
    int clusters = 0;
    int cluster = e[10];
    if (e[0] == 0x00 || e[0] == 0xFF) continue;
    while (cluster < kClusters && !seen[cluster]) {
      const int value = fat[cluster];
      const int last = value >= 0xC0 && value <= 0xDF;
      const int used = last ? (value & 0x1F) > kSectors ? kSectors : (value & 0x1F) : kSectors;
      seen[cluster] = 1;
      ++clusters;
      Walk(cluster, sectors);
      for (int r = 1; r <= used; ++r) {
        if (sectors[r] != NULL) memcpy(content + length, sectors[r], 256);
        else memset(content + length, 0, 256);
        length += 256;
      }
      if (last || value >= kClusters) break;
      cluster = value;
    }
    if (argc < 3) {
      printf("%-7s %7zu %3d %3d %.6s.%.3s\n", e[9] & 1 ? "machine" : e[9] & 0x80 ? "basic" : "ascii",
             length, clusters, e[10], (const char*)e, (const char*)e + 6);
    } else {
      char path[4096];
      FILE* out;
      if ((e[9] & 0x81) == 0) {
        const uint8_t* end = memchr(content, 0x1A, length);
        if (end != NULL) length = (size_t)(end - content);
      } else if ((e[9] & 1) != 0 && length >= 4) {
        const uint32_t start = Le16(content), stop = Le16(content + 2);
        if (stop >= start && 4 + stop - start + 1 <= length) length = 4 + stop - start + 1;
      }
      int stem = 6, extension = 3;
      while (stem > 0 && e[stem - 1] == ' ') --stem;
      while (extension > 0 && e[6 + extension - 1] == ' ') --extension;
      snprintf(path, sizeof path, "%s/%.*s%s%.*s", argv[2], stem, (const char*)e,
               extension > 0 ? "." : "", extension, (const char*)e + 6);
      out = fopen(path, "wb");
      if (out == NULL) return 1;
      fwrite(content, 1, length, out);
      fclose(out);
    }
  }
  free(bytes);
  return 0;
}
