#!/usr/bin/env bash
# Builds and tests the web page (the web preset), then measures it: page weight and the time
# from choosing a file to the results, beside the native programs. Needs what the web preset
# needs (emscripten, chromium, node and npm).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --workflow --preset web >/dev/null
web=$root/build/web
D88WEB_PAGE=$web/site/index.html D88WEB_NATIVE=$web/tests/web/native \
D88WEB_FIXTURES=$web/tests/web/fixtures D88WEB_NPM=$web/tests/web/npm \
D88WEB_CHROMIUM=$(command -v chromium) node "$root/bench/measure_web.mjs"
