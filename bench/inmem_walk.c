/* The floor for d88cut's walks: a static C program that reads the whole D88 file into memory
   and does d88cut's work there, with the same end rules: find the images, read each
   identification sector, and collect a cut's pieces on a track in one walk of it, then
   write MUSIC or DRIVER (in place when the existing file is no longer than the cut). It
   prints d88cut's cutting lines (as plain ASCII) and handles no letter and no damage
   reports: it is a yardstick, not a tool. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "inmem_reads.h"

static void Write(const char* name, const uint8_t* bytes, size_t size) {
  FILE* out = fopen(name, "r+b");
  if (out != NULL) {
    fseek(out, 0, SEEK_END);
    if ((size_t)ftell(out) > size) {
      fclose(out);
      out = NULL;
    } else {
      rewind(out);
    }
  }
  if (out == NULL) out = fopen(name, "wb");
  if (out == NULL) return;
  fwrite(bytes, 1, size, out);
  fclose(out);
}

int main(int argc, char* argv[]) {
  static uint8_t buffer[4096];
  uint64_t offset = 0;
  FILE* in;
  uint8_t* bytes;
  long size;
  int image;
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
  for (image = 0; image < 64 && offset <= 0x7FFFFFFFu && offset + 0x2B0 <= fileSize; ++image) {
    const uint8_t* header = file + offset;
    const uint32_t diskSize = Le32(header + 0x1C);
    /* Disk A, then Disk B: track, C, H, first R, pieces, file name. */
    static const struct { int track, c, h, r, pieces; const char* name; } disks[2] = {
        {36, 18, 0, 5, 6, "MUSIC"}, {67, 33, 1, 1, 16, "DRIVER"}};
    int k;
    for (k = 0; k < 2; ++k) {
      const uint32_t trackOffset = Le32(header + 0x20 + 4 * disks[k].track);
      int64_t data[256];
      uint32_t length[256], sum = 0, got;
      int i;
      if (trackOffset == 0 || (int32_t)trackOffset > (int32_t)diskSize ||
          (int32_t)(offset + trackOffset) < 0) {
        continue;
      }
      Walk(offset + trackOffset, disks[k].c, disks[k].h, disks[k].r, disks[k].r, data, length);
      got = Copy(data[disks[k].r], length[disks[k].r], buffer, 256);
      for (i = 0; i < 256; ++i) sum += buffer[i];
      if (got != 256 || sum != (k == 0 ? 32976u : 35824u)) continue;
      printf("Disk %c\n", "AB"[k]);
      Walk(offset + trackOffset, disks[k].c, disks[k].h, disks[k].r,
           disks[k].r + disks[k].pieces - 1, data, length);
      memset(buffer, 0, sizeof buffer);
      for (i = 0; i < disks[k].pieces; ++i) {
        const int r = disks[k].r + i;
        if (Copy(data[r], length[r], buffer + 256 * i, 256) < 256) break;
      }
      printf("cutting ... %s\n", disks[k].name);
      Write(disks[k].name, buffer, (size_t)(256 * disks[k].pieces));
      break;
    }
    offset += diskSize;
  }
  free(bytes);
  return 0;
}
