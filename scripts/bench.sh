#!/usr/bin/env bash
# Builds and runs the benchmarks of the foundation against their standard-library
# equivalents. Extra arguments go to the benchmark program (--benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release --target foundation_bench
build/release/bench/foundation_bench "$@"
