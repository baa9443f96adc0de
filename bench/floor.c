/* The floor for d88cut's start-up: a static C program that opens a D88 file and reads one
   disk header, and nothing else. */
#include <stdio.h>

int main(int argc, char* argv[]) {
  unsigned char header[0x2B0];
  FILE* file;
  size_t got;
  if (argc != 2) return 2;
  file = fopen(argv[1], "rb");
  if (file == NULL) return 1;
  got = fread(header, 1, sizeof header, file);
  fclose(file);
  return got == sizeof header ? 0 : 1;
}
