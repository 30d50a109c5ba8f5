#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the render host, and renders a demo phrase
# through the plug-in into out/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target kovra vst-render
mkdir -p out
build/release/tools/vst-render/vst-render build/release/kovra.so out/demo.wav \
  --rate 48000 --block 512 --seconds 4 --tempo 120
echo "demo written to out/demo.wav"
