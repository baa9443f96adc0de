#!/usr/bin/env bash
# Measures d88tool ls and get --all on a full N88-BASIC 2HD disk (every cluster taken, made by
# bench/make_n88_disk.cpp) side by side with bench/inmem_fat_walk.c, a static C program that
# reads the whole file into memory and walks the same directory and FAT there, in one run:
# wall time (hyperfine, tmpfs), instructions (callgrind), system calls (strace) and peak memory.
#
#   bash bench/measure_files.sh
#
# Needs the release preset's build (made here), hyperfine, valgrind, strace and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

for tool in hyperfine valgrind strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
d88tool=$root/build/release/d88tool
inmem=$root/build/release/bench/d88_inmem_fat_walk

dir=$(mktemp -d "${TMPDIR_MEMORY:-/dev/shm}/d88cut-files.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$root/build/release/bench/d88_make_n88_disk" "$dir/n88.d88"
mkdir -p "$dir/inmem" "$dir/get"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'),"\
     "$(uname -sr)"
echo "disk: $(stat -c %s "$dir/n88.d88") bytes, $("$d88tool" ls "$dir/n88.d88" | sed -n 1p)"
echo

commands=("$inmem n88.d88" "$d88tool ls n88.d88" "$d88tool ls --json n88.d88"
          "$inmem n88.d88 inmem" "$d88tool get n88.d88 0 --all get")
(cd "$dir" && hyperfine -N --warmup 20 --runs 300 --export-json "$dir/t.json" "${commands[@]}" \
  >/dev/null 2>&1)
echo "== wall time on tmpfs (hyperfine, 300 runs after 20 warm-up runs)"
python3 - "$dir/t.json" "$root/build/release/" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print("| command | mean (us) | median (us) | min (us) | mean / in-memory walk |")
print("| --- | ---: | ---: | ---: | ---: |")
floors = {}
for r in results:
    name = r["command"].replace(sys.argv[2], "")
    kind = "get" if " get " in name or name.endswith("inmem") else "ls"
    floors.setdefault(kind, r["mean"])
    print(f"| `{name}` | {r['mean'] * 1e6:.0f} | {r['median'] * 1e6:.0f} | {r['min'] * 1e6:.0f} "
          f"| {r['mean'] / floors[kind]:.2f} |")
PY
echo

echo "== instructions (callgrind), system calls (strace -c), peak memory (time -v), tmpfs"
echo "| command | instructions | system calls | peak RSS (KiB) |"
echo "| --- | ---: | ---: | ---: |"
cd "$dir"
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086
  instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $command 2>&1 >/dev/null |
                 sed -n 's/.*Collected : //p')
  # shellcheck disable=SC2086
  strace -f -c -o "$dir/strace.txt" $command >/dev/null 2>&1
  calls=$(awk '/total/ {print $(NF-1) == "" ? $3 : $4}' "$dir/strace.txt" | tail -1)
  # shellcheck disable=SC2086
  peak=$(/usr/bin/time -v $command 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "| \`${command/$root\/build\/release\//}\` | $instructions | $calls | $peak |"
done
