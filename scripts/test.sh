#!/usr/bin/env bash
# Installs what is missing, builds Cuemora and runs every test: the whole suite in a
# normal build, then the suites below under AddressSanitizer+UndefinedBehaviorSanitizer
# and under ThreadSanitizer. Build folders under build/ are reused between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

# Test suites (ctest labels, one per subsystem) that also run in the sanitizer builds.
sanitized_suites=(foundation storage audio speech net frame webforms rehearsal server)

scripts/setup.sh

# The server's database tests run on PostgreSQL too: a throw-away cluster for this run only,
# under /tmp so that the postgres user can reach it when this script runs as root.
pg_cluster_dir=$(mktemp -u /tmp/cuemora-pg.XXXXXX)
trap 'server/tests/pg_cluster.sh stop "$pg_cluster_dir"' EXIT
CUEMORA_TEST_POSTGRESQL=$(server/tests/pg_cluster.sh start "$pg_cluster_dir")
export CUEMORA_TEST_POSTGRESQL

# Lets ccache share objects between clones in different folders.
export CCACHE_BASEDIR="$PWD"

# The translation archives the local server serves must build from their sources.
scripts/build_translations.sh build/translations

cmake -S . -B build/release -G Ninja
cmake --build build/release
ctest --test-dir build/release --output-on-failure --timeout 300

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

targets=()
labels=""
for suite in "${sanitized_suites[@]}"; do
  targets+=("${suite}_tests")
  labels="${labels:+$labels|}^${suite}\$"
done

for sanitizer in address thread; do
  cmake -S . -B "build/$sanitizer" -G Ninja -DCUEMORA_SANITIZER="$sanitizer" \
    -DCUEMORA_WITH_GUI=OFF -DCUEMORA_WITH_BENCH=OFF
  cmake --build "build/$sanitizer" --target "${targets[@]}"
  # ThreadSanitizer cannot map its shadow memory under the kernel's widest address
  # randomisation; run its tests without randomisation.
  launcher=()
  excluded=()
  if [ "$sanitizer" = thread ]; then
    launcher=(setarch "$(uname -m)" -R)
    # The server core's and the mail relay's tests run a TLS server and its clients in one
    # process, both inside Poco and OpenSSL, which come uninstrumented: ThreadSanitizer
    # takes their internal synchronisation (and the reuse of socket descriptors) for races.
    excluded=(-E '^(ServerCore|ServerMailSmtp)')
  fi
  "${launcher[@]}" ctest --test-dir "build/$sanitizer" -L "$labels" "${excluded[@]}" --output-on-failure --timeout 600
done

# The audio engine and the application's device page on the virtual sound devices, under
# AddressSanitizer too. The sound server's client libraries and ALSA's plugins are not
# instrumented: ALSA unloads its plugins with memory they still hold, which LeakSanitizer
# can then only report against an unknown module, and ThreadSanitizer takes their internal
# locking for races. Leaks of the engine and the application themselves are checked by the
# audio and rehearsal suites above.
cmake --build build/address --target audio_devices_tests rehearsal_devices_tests
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1" \
  ctest --test-dir build/address -L '^(audio_devices|rehearsal_devices)$' --output-on-failure --timeout 600
