// Opens a D88 file with the installed reader and prints each image's name.
#include <d88/d88_file.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  d88::D88File file;
  if (!file.Open(argv[1])) return 1;
  std::printf("%d images\n", static_cast<int>(file.DiskCount()));
  for (int32_t index = 0; index < file.DiskCount(); ++index) {
    if (file.SelectDisk(index)) std::printf("%s\n", file.DiskName());
  }
  return 0;
}
