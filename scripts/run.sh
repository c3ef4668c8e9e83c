#!/usr/bin/env bash
# Installs what is missing and builds Cuemora. The application window and the local
# server it talks to are started here as soon as they exist.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release
echo "Cuemora is built in build/release."
