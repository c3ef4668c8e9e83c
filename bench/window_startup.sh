#!/usr/bin/env bash
# Start-up time of the program: from starting the process to the first page shown in
# its window (its first button on screen), on a private X display with a private sound
# server, five runs each of two starts: a first start (the language page, with a fresh
# data folder each run) and a registered user's start (the start page, after the help
# pages and the sound devices have been checked). Beside them, in the same run, the floor:
# the same first page in a bare JUCE web view (bench/BareWebView.cpp), and the ratio of the
# two. Prints every run, the median and the maximum, and the program's own trace of its
# phases (CUEMORA_STARTUP_TRACE) for the last run of each kind; the goal is 0.8 s.
# Screenshots are taken as fast as they can be (about every 20 ms plus the time of one
# screenshot), which bounds the resolution of the figures.
#
#   bench/window_startup.sh [CUEMORA [BARE_WEBVIEW]]
#     (defaults: build/release/rehearsal/cuemora, build/release/bench/bare_webview_bench)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$repo/build/release/rehearsal/cuemora}
bare=${2:-$repo/build/release/bench/bare_webview_bench}
[ -x "$program" ] || { echo "no program at $program (build the cuemora target first)" >&2; exit 1; }
[ -x "$bare" ] || { echo "no bare web view at $bare (build the bare_webview_bench target first)" >&2; exit 1; }
# shellcheck source=../frame/tests/gui_session.sh
source "$repo/frame/tests/gui_session.sh"
probe=(python3 "$repo/frame/tests/screen_probe.py")

readonly kRuns=5
readonly kButtonColour=1a6e8e
readonly kGoalMs=800
readonly kTimeoutS=30
# The page a first start shows, as the bare web view shows it.
readonly kFirstPage=$repo/web/native.htm

gui_session_begin
gui_virtual_audio_begin

# Times one start of the program running as GUI_PID; sets WINDOW_MS and PAGE_MS.
time_one_start() {
  local label=$1 started=$2 log=$3 window window_ms shown shown_at
  window=$(gui_wait_for_window "$GUI_PID" $((kTimeoutS * 1000)) "$log")
  window_ms=$(($(gui_now_ms) - started))
  shown=$("${probe[@]}" wait-colour "$window" "$kButtonColour" 2000 "$kTimeoutS") \
    || gui_fail "$label: the first page did not show within $kTimeoutS s"
  read -r _ _ _ _ _ shown_at <<<"$shown"
  kill -TERM "$GUI_PID"
  gui_wait_exit "$GUI_PID" 10000
  # The bare web view has no handler for the signal: its default ending is no failure.
  [ "$GUI_EXIT_STATUS" -eq 0 ] || { [ "$label" != "${label#bare}" ] && [ "$GUI_EXIT_STATUS" -eq 143 ]; } \
    || gui_fail "$label: the program ended with status $GUI_EXIT_STATUS"
  WINDOW_MS=$window_ms
  PAGE_MS=$((shown_at - started))
}

# The median and the maximum of the numbers given; sets MEDIAN and MAX.
summarise() {
  local sorted
  mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
  MEDIAN=${sorted[$((${#sorted[@]} / 2))]}
  MAX=${sorted[$((${#sorted[@]} - 1))]}
}

# Times five starts of one kind; `registered` starts as a registered user who has chosen
# his devices. Sets MEDIAN and MAX.
time_starts() {
  local kind=$1 registered=$2 run data log started
  local times=()
  for run in $(seq 1 "$kRuns"); do
    data="$GUI_WORK_DIR/$kind$run"
    log="$GUI_WORK_DIR/$kind$run.log"
    if [ "$registered" = yes ]; then
      local settings="$data/Cuemora/Cuemora/Cuemora/Configuration/Application"
      mkdir -p "$settings"
      printf '6\n' >"$settings/Opening Screen.cfg"
      printf 'default\n' >"$settings/AudioInputDevice.cfg"
      printf 'default\n' >"$settings/AudioOutputDevice.cfg"
    fi
    started=$(gui_now_ms)
    CUEMORA_STARTUP_TRACE=1 gui_start_program "$program" "$data" "$log"
    time_one_start "$kind run $run" "$started" "$log"
    times+=("$PAGE_MS")
    echo "$kind run $run: window after $WINDOW_MS ms, first page after $PAGE_MS ms"
  done
  echo "$kind: the program's trace of run $kRuns:"
  grep '^start-up: ' "$log" | sed 's/^/  /' || true
  summarise "${times[@]}"
  local verdict=within
  [ "$MAX" -le "$kGoalMs" ] || verdict="OVER"
  echo "window_startup: $kind: first page median $MEDIAN ms, max $MAX ms ($verdict the goal of $kGoalMs ms)"
}

# Times five starts of the bare web view on the first page. Sets MEDIAN and MAX.
time_bare_starts() {
  local run log started
  local times=()
  for run in $(seq 1 "$kRuns"); do
    log="$GUI_WORK_DIR/bare$run.log"
    started=$(gui_now_ms)
    "$bare" "$kFirstPage" >"$log" 2>&1 &
    GUI_PID=$!
    GUI_TRACKED_PIDS+=("$GUI_PID")
    time_one_start "bare run $run" "$started" "$log"
    # JUCE's web view helper outlives a parent ended by a signal (the program itself ties
    # its helper to its life; the bare web view does not): end it here.
    pkill -f "$bare --juce-gtkwebkitfork-child" || true
    times+=("$PAGE_MS")
    echo "bare web view run $run: window after $WINDOW_MS ms, page after $PAGE_MS ms"
  done
  summarise "${times[@]}"
  echo "window_startup: bare web view: page median $MEDIAN ms, max $MAX ms"
}

time_bare_starts
bare_median=$MEDIAN
time_starts first-start no
first_median=$MEDIAN
time_starts registered yes
echo "window_startup: first start against the bare web view: $first_median ms / $bare_median ms =" \
  "$(awk -v a="$first_median" -v b="$bare_median" 'BEGIN { printf "%.2f", a / b }')"
