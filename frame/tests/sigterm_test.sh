#!/usr/bin/env bash
# The program's helper processes end with it. The web view runs in a helper process
# that JUCE starts from the program's own executable ("cuemora
# --juce-gtkwebkitfork-child"), which in turn starts WebKit's web and network
# processes. After SIGTERM the program must end with status 0 and take every one of
# them along; after SIGKILL, which the program cannot see, the kernel must still end
# the helper (parent-death signal), and WebKit's processes with it.
#
#   sigterm_test.sh CUEMORA
#
# Only the processes of this test's own runs are looked at, by their ids.
set -euo pipefail

program=${1:?usage: sigterm_test.sh CUEMORA}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=gui_session.sh
source "$here/gui_session.sh"
probe=(python3 "$here/screen_probe.py")

readonly kButtonColour=1a6e8e
readonly kStartTimeoutS=30
readonly kHelperFlag=--juce-gtkwebkitfork-child

describe() {
  local pid
  for pid in "$@"; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-100)"
  done
}

# Starts a run, waits for its first page and sets RUN_PID and RUN_HELPERS (every
# descendant process).
start_run() {
  local name=$1
  gui_start_program "$program" "$GUI_WORK_DIR/$name-data" "$GUI_WORK_DIR/$name.log"
  RUN_PID=$GUI_PID
  local window
  window=$(gui_wait_for_window "$RUN_PID" $((kStartTimeoutS * 1000)) "$GUI_WORK_DIR/$name.log")
  "${probe[@]}" wait-colour "$window" "$kButtonColour" 2000 "$kStartTimeoutS" >/dev/null \
    || gui_fail "$name: the start page did not show"
  mapfile -t RUN_HELPERS < <(gui_descendants "$RUN_PID")
  echo "$name: program $RUN_PID with ${#RUN_HELPERS[@]} helper processes:"
  describe "${RUN_HELPERS[@]}"
  local helper found=no
  for helper in "${RUN_HELPERS[@]}"; do
    if tr '\0' ' ' <"/proc/$helper/cmdline" 2>/dev/null | grep -q -- "$kHelperFlag"; then
      found=yes
    fi
  done
  [ "$found" = yes ] || gui_fail "$name: no web view helper ($kHelperFlag) among the program's processes"
}

# Fails unless every process listed has ended within the time-out.
expect_all_gone() {
  local name=$1 timeout_ms=$2
  shift 2
  local deadline=$(($(gui_now_ms) + timeout_ms)) pid survivors
  while :; do
    survivors=()
    for pid in "$@"; do
      if gui_alive "$pid"; then
        survivors+=("$pid")
      fi
    done
    [ ${#survivors[@]} -gt 0 ] || return 0
    if [ "$(gui_now_ms)" -ge "$deadline" ]; then
      echo "$name: still running $((timeout_ms / 1000)) s later:" >&2
      describe "${survivors[@]}" >&2
      # They belong to this test; do not leave them spinning.
      kill -KILL "${survivors[@]}" 2>/dev/null || true
      gui_fail "$name: helper processes outlived the program"
    fi
    sleep 0.05
  done
}

gui_session_begin

echo "== SIGTERM"
start_run sigterm
kill -TERM "$RUN_PID"
gui_wait_exit "$RUN_PID" 10000
[ "$GUI_EXIT_STATUS" -ne 124 ] || gui_fail "sigterm: the program was still running 10 s after SIGTERM"
[ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "sigterm: the program ended with status $GUI_EXIT_STATUS"
expect_all_gone sigterm 5000 "${RUN_HELPERS[@]}"
echo "sigterm: the program ended with status 0 and no helper survived"

echo "== SIGKILL"
start_run sigkill
kill -KILL "$RUN_PID"
gui_wait_exit "$RUN_PID" 10000
expect_all_gone sigkill 5000 "${RUN_HELPERS[@]}"
echo "sigkill: no helper survived the killed program"
echo "PASS"
