/* The floor for d88cut's start-up: a static C program that opens a D88 file and reads one
   disk header, and nothing else. With a second argument it also writes files of d88cut's
   two output sizes, the least a run that cuts both disks must do. */
#include <stdio.h>

static int WriteZeros(const char* name, size_t size) {
  static const unsigned char zeros[4096];
  FILE* out = fopen(name, "wb");
  if (out == NULL) return 0;
  fwrite(zeros, 1, size, out);
  return fclose(out) == 0;
}

int main(int argc, char* argv[]) {
  unsigned char header[0x2B0];
  FILE* file;
  size_t got;
  if (argc != 2 && argc != 3) return 2;
  file = fopen(argv[1], "rb");
  if (file == NULL) return 1;
  got = fread(header, 1, sizeof header, file);
  fclose(file);
  if (argc == 3 && !(WriteZeros("MUSIC", 1536) && WriteZeros("DRIVER", 4096))) return 1;
  return got == sizeof header ? 0 : 1;
}
