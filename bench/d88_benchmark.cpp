// Google Benchmark measurements of the reader's operations and of the tool's per-disk step.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "d88/d88_file.h"
#include "d88_image_builder.h"
#include "d88cut.h"
#include "temp_dir.h"

namespace {

// The files, written once: 64 formatted images, and Disk A then Disk B.
struct Files {
  d88test::TempDir dir{"d88cut-bench"};
  std::string many = dir.File("64.d88");
  std::string sample = dir.File("sample.d88");
  Files() {
    const d88test::Bytes a = d88test::DiskA().Build();
    const d88test::Bytes b = d88test::DiskB().Build();
    d88test::WriteFile(many, d88test::Concat(std::vector<d88test::Bytes>(64, a)));
    d88test::WriteFile(sample, d88test::Concat({a, b}));
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void BM_Open64Images(benchmark::State& state) {
  d88::D88File d88;
  for (auto _ : state) {
    d88.Open(TheFiles().many.c_str());
    benchmark::DoNotOptimize(d88.DiskCount());
  }
}
BENCHMARK(BM_Open64Images);

void BM_SelectDisk(benchmark::State& state) {
  d88::D88File d88;
  d88.Open(TheFiles().many.c_str());
  int32_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d88.SelectDisk(index));
    index = (index + 1) % 64;
  }
}
BENCHMARK(BM_SelectDisk);

// The last of 16 sectors: the walk reads every sector header of the track.
void BM_ReadSectorLastOf16(benchmark::State& state) {
  d88::D88File d88;
  d88.Open(TheFiles().sample.c_str());
  d88.SelectDisk(0);
  uint8_t dest[256];
  for (auto _ : state) benchmark::DoNotOptimize(d88.ReadSector(36, 18, 0, 16, 1, dest, 256));
}
BENCHMARK(BM_ReadSectorLastOf16);

void BM_ReadSectors16Pieces(benchmark::State& state) {
  d88::D88File d88;
  d88.Open(TheFiles().sample.c_str());
  d88.SelectDisk(1);
  std::vector<uint8_t> dest(4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(d88.ReadSectors(67, 33, 1, 1, 1, dest.data(), 4096));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_ReadSectors16Pieces);

// Recognition and cut of one disk, files written, as in a run (Disk A: MUSIC, Disk B: DRIVER).
void BM_CutDisk(benchmark::State& state) {
  const std::filesystem::path previous = std::filesystem::current_path();
  d88test::TempDir work("d88cut-bench-cut");
  std::filesystem::current_path(work.path());
  theD88File.Open(TheFiles().sample.c_str());
  const int32_t index = static_cast<int32_t>(state.range(0));
  // The tool's messages go to stdout; keep them out of the report.
  std::fflush(stdout);
  const int savedStdout = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  for (auto _ : state) {
    theD88File.SelectDisk(index);
    theD88File.SetSectorRange(1, 16);
    benchmark::DoNotOptimize(CutDisk(kSelectAutomatic));
  }
  std::fflush(stdout);
  dup2(savedStdout, 1);
  close(savedStdout);
  close(devNull);
  theD88File.Open(nullptr);
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_CutDisk)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
