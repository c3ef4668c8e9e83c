#!/usr/bin/env bash
# Start-up time of the program: from starting the process to the first page shown in
# its window (its first button on screen), on a private X display with a private sound
# server, five runs each of two starts: a first start (the language page, with a fresh
# data folder each run) and a registered user's start (the start page, after the help
# pages and the sound devices have been checked). Prints every run, the median and the
# maximum; the goal is 1.5 s. Screenshots are taken as fast as they can be (about every 20 ms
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
gui_virtual_audio_begin

# Times five starts of one kind; `registered` starts as a registered user who has chosen
# his devices.
time_starts() {
  local kind=$1 registered=$2 run data log started window window_ms shown shown_at page_ms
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
    gui_start_program "$program" "$data" "$log"
    window=$(gui_wait_for_window "$GUI_PID" $((kTimeoutS * 1000)) "$log")
    window_ms=$(($(gui_now_ms) - started))
    shown=$("${probe[@]}" wait-colour "$window" "$kButtonColour" 2000 "$kTimeoutS") \
      || gui_fail "$kind run $run: the first page did not show within $kTimeoutS s"
    read -r _ _ _ _ _ shown_at <<<"$shown"
    page_ms=$((shown_at - started))
    times+=("$page_ms")
    echo "$kind run $run: window after $window_ms ms, first page after $page_ms ms"
    kill -TERM "$GUI_PID"
    gui_wait_exit "$GUI_PID" 10000
    [ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "$kind run $run: the program ended with status $GUI_EXIT_STATUS"
  done
  local sorted median max verdict=within
  mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
  median=${sorted[$((kRuns / 2))]}
  max=${sorted[$((kRuns - 1))]}
  [ "$max" -le "$kGoalMs" ] || verdict="OVER"
  echo "window_startup: $kind: first page median $median ms, max $max ms ($verdict the goal of $kGoalMs ms)"
}

time_starts first-start no
time_starts registered yes
