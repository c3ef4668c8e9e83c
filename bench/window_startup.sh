#!/usr/bin/env bash
# Start-up time of the program: from starting the process to the first page shown in
# its window (the start page's Start button on screen), on a private X display, five
# runs with a fresh data folder each. Prints every run, the median and the maximum;
# the goal is 1.5 s. Screenshots are taken as fast as they can be (about every 20 ms
# plus the time of one screenshot), which bounds the resolution of the figures.
#
#   bench/window_startup.sh [CUEMORA]      (default: build/release/rehearsal/cuemora)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$repo/build/release/rehearsal/cuemora}
[ -x "$program" ] || { echo "no program at $program (build the cuemora target first)" >&2; exit 1; }
# shellcheck source=../frame/tests/gui_session.sh
source "$repo/frame/tests/gui_session.sh"
probe=(python3 "$repo/frame/tests/screen_probe.py")

readonly kRuns=5
readonly kButtonColour=1a6e8e
readonly kGoalMs=1500
readonly kTimeoutS=30

gui_session_begin
times=()
for run in $(seq 1 "$kRuns"); do
  log="$GUI_WORK_DIR/run$run.log"
  started=$(gui_now_ms)
  gui_start_program "$program" "$GUI_WORK_DIR/data$run" "$log"
  window=$(gui_wait_for_window "$GUI_PID" $((kTimeoutS * 1000)) "$log")
  window_ms=$(($(gui_now_ms) - started))
  shown=$("${probe[@]}" wait-colour "$window" "$kButtonColour" 2000 "$kTimeoutS") \
    || gui_fail "run $run: the first page did not show within $kTimeoutS s"
  read -r _ _ _ _ _ shown_at <<<"$shown"
  page_ms=$((shown_at - started))
  times+=("$page_ms")
  echo "run $run: window after $window_ms ms, first page after $page_ms ms"
  kill -TERM "$GUI_PID"
  gui_wait_exit "$GUI_PID" 10000
  [ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "run $run: the program ended with status $GUI_EXIT_STATUS"
done

mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
median=${sorted[$((kRuns / 2))]}
max=${sorted[$((kRuns - 1))]}
verdict="within"
[ "$max" -le "$kGoalMs" ] || verdict="OVER"
echo "window_startup: first page median $median ms, max $max ms ($verdict the goal of $kGoalMs ms)"
