#!/usr/bin/env bash
# Measures the whole d88cut process side by side with the floor (a static C program that
# opens the file and reads one disk header; with "write", it also writes two files of the
# output sizes) and with the route without d88cut (floptool
# flopconvert of one image): wall time, instructions, system calls and peak memory, on the
# 2-disk sample, a 64-image file and a crafted worst case.
#
#   bash bench/measure.sh [WORKDIR]     (WORKDIR default: a fresh folder under /dev/shm or /tmp)
#
# Needs the release preset's build (made here), hyperfine, valgrind, strace, GNU time
# (/usr/bin/time) and floptool (Debian: hyperfine valgrind strace time mame-tools).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

for tool in hyperfine valgrind strace /usr/bin/time floptool; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
d88cut=$root/build/release/d88cut
floor=$root/build/release/bench/d88_floor

base=/tmp
[ -d /dev/shm ] && base=/dev/shm
work=${1:-$(mktemp -d "$base/d88cut-measure.XXXXXX")}
mkdir -p "$work"
cd "$work"
"$root/build/release/bench/d88_make_bench_files" .

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'),"\
     "$(uname -sr), work folder $work"
echo

# Prints a hyperfine JSON export as a table in microseconds, each mean against the first.
table() {
  python3 - "$1" "$root/build/release/" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
first = results[0]["mean"]
print("| command | mean (us) | median (us) | min (us) | mean / first |")
print("| --- | ---: | ---: | ---: | ---: |")
for r in results:
    name = r["command"].replace(sys.argv[2], "")
    print(f"| `{name}` | {r['mean'] * 1e6:.0f} | {r['median'] * 1e6:.0f} | {r['min'] * 1e6:.0f} "
          f"| {r['mean'] / first:.2f} |")
PY
}

echo "== wall time (hyperfine, 2000 runs after 100 warm-up runs each)"
hyperfine -N --warmup 100 --runs 2000 --export-json wall.json \
  "$floor sample.d88" \
  "$d88cut sample.d88" \
  "$d88cut 64.d88" \
  "$floor sample.d88 write" >/dev/null 2>&1
table wall.json
echo
hyperfine -N --warmup 3 --runs 30 --export-json route.json \
  "$d88cut one.d88" \
  "floptool flopconvert d88 2d one.d88 one.2d" >/dev/null 2>&1
table route.json
echo

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}
syscalls() {
  strace -f -c -o strace.txt "$@" >/dev/null 2>&1
  awk '/total/ {print $(NF-1) == "" ? $3 : $4}' strace.txt | tail -1
}
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

echo "== instructions (callgrind), system calls (strace -c), peak memory (time -v)"
echo "| command | instructions | system calls | peak RSS (KiB) |"
echo "| --- | ---: | ---: | ---: |"
for command in "$floor sample.d88" "$floor sample.d88 write" "$d88cut sample.d88" "$d88cut 64.d88" \
               "floptool flopconvert d88 2d one.d88 one.2d"; do
  # shellcheck disable=SC2086
  echo "| \`${command/$root\/build\/release\//}\` | $(instructions $command) | $(syscalls $command) | $(peak_kib $command) |"
done
echo

echo "== crafted worst case: 64 images of 1 MiB whose track walks run to the end of the file"
hyperfine -N --runs 3 --export-json worst.json "$d88cut worst.d88" >/dev/null 2>&1
table worst.json
