#!/usr/bin/env bash
# Installs what is missing, builds Cuemora and runs it in its window (on the display
# of the session it is started from). The local server it talks to is started here as
# soon as it exists.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release
exec build/release/rehearsal/cuemora
