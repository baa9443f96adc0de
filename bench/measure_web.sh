#!/usr/bin/env bash
# Builds and tests the web page (the web preset), then measures it: page weight, the time from
# choosing a file to the results, beside the native programs, and how the page answers on
# crafted files (the page's and bench/'s). Needs what the web preset needs (emscripten, chromium,
# node and npm) and a host C++ compiler.
#   bench/measure_web.sh [BASELINE]
# BASELINE (a commit) also builds the page as it was there, measured side by side in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --workflow --preset web >/dev/null
web=$root/build/web
# bench/'s measurement files (the 64 fully formatted images, the review's crafted files), made
# by its maker, built here with the host's compiler from the image builder.
bench_files=$web/bench-files
mkdir -p "$bench_files"
${CXX:-c++} -std=c++17 -O2 -I"$root/tests/support" "$root/bench/make_bench_files.cpp" \
  "$root/tests/support/d88_image_builder.cpp" -o "$web/make_bench_files"
"$web/make_bench_files" "$bench_files"
baseline_page=
if [ $# -ge 1 ]; then
  baseline=$root/build/web-baseline
  rm -rf "$baseline"
  git worktree prune
  git worktree add --detach "$baseline" "$1" >/dev/null
  trap 'git -C "$root" worktree remove --force "$baseline"' EXIT
  (cd "$baseline" && cmake --preset web >/dev/null &&
   NODE_PATH=/usr/share/nodejs cmake --build build/web --target site >/dev/null)
  baseline_page=$baseline/build/web/site/index.html
fi
D88WEB_PAGE=$web/site/index.html D88WEB_BASELINE_PAGE=$baseline_page D88WEB_BENCH_FILES=$bench_files \
D88WEB_NATIVE=$web/tests/web/native D88WEB_FIXTURES=$web/tests/web/fixtures \
D88WEB_NPM=$web/tests/web/npm D88WEB_CHROMIUM=$(command -v chromium) \
node "$root/bench/measure_web.mjs"
