#!/usr/bin/env bash
# Builds and runs the benchmarks, each figure beside its reference (the standard
# library, a well-kept library or a command-line tool doing the same work). Extra
# arguments go to every benchmark program (--benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

programs=(foundation_bench storage_bench webforms_bench transfer_bench audio_bench production_bench)

scripts/setup.sh
cmake -S . -B build/release -G Ninja
cmake --build build/release --target "${programs[@]}"
for program in "${programs[@]}"; do
  "build/release/bench/$program" "$@"
done
bench/audio_sox.sh build/release
cmake --build build/release --target end_of_speech_bench && build/release/bench/end_of_speech_bench
cmake --build build/release --target line_recording_bench && build/release/bench/line_recording_bench
cmake --build build/release --target collection_bench && build/release/bench/collection_bench
cmake --build build/release --target mixing_bench && build/release/bench/mixing_bench
cmake --build build/release --target player_bench && build/release/bench/player_bench
cmake --build build/release --target cuemora && bench/window_startup.sh build/release/rehearsal/cuemora
cmake --build build/release --target cuemora-server server_load_bench net_test_certificates && bench/server_load.sh build/release
