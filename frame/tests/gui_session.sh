# Shared by the window tests and the start-up benchmark (sourced, not run): a private
# X display, the program's processes and their clean-up. The sourcing script sets
# `set -euo pipefail` and calls gui_session_begin once.

GUI_TRACKED_PIDS=()
GUI_XVFB_PID=""
GUI_WORK_DIR=""
GUI_AUDIO_DIR=""
GUI_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

gui_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

gui_now_ms() { echo $(($(date +%s%N) / 1000000)); }

# True while the process exists and is not a zombie.
gui_alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Every descendant of a process, children first.
gui_descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$child"
    gui_descendants "$child"
  done
}

gui_cleanup() {
  local pid
  for pid in "${GUI_TRACKED_PIDS[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ -n "$GUI_AUDIO_DIR" ]; then
    "$GUI_SOURCE_DIR/scripts/virtual_audio.sh" stop "$GUI_AUDIO_DIR" 2>/dev/null || true
  fi
  if [ -n "$GUI_XVFB_PID" ]; then
    kill -TERM "$GUI_XVFB_PID" 2>/dev/null || true
    wait "$GUI_XVFB_PID" 2>/dev/null || true
  fi
  if [ -n "$GUI_WORK_DIR" ]; then
    rm -rf "$GUI_WORK_DIR"
  fi
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY; makes a work
# folder ($GUI_WORK_DIR) removed on exit.
gui_session_begin() {
  trap gui_cleanup EXIT
  trap 'exit 130' INT TERM
  command -v Xvfb >/dev/null || gui_fail "Xvfb is not installed (scripts/setup.sh installs it)"
  command -v xdotool >/dev/null || gui_fail "xdotool is not installed (scripts/setup.sh installs it)"
  command -v import >/dev/null || gui_fail "ImageMagick is not installed (scripts/setup.sh installs it)"
  GUI_WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/cuemora-gui.XXXXXX")
  local display_file="$GUI_WORK_DIR/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$GUI_WORK_DIR/xvfb.log" 2>&1 &
  GUI_XVFB_PID=$!
  local deadline=$(($(gui_now_ms) + 10000))
  until [ -s "$display_file" ] && grep -q '^[0-9]' "$display_file"; do
    gui_alive "$GUI_XVFB_PID" || gui_fail "Xvfb did not start: $(cat "$GUI_WORK_DIR/xvfb.log")"
    [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "Xvfb did not report its display within 10 s"
    sleep 0.02
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  unset WAYLAND_DISPLAY
}

# Gives the programs started from now on a private sound server with one virtual
# microphone and speaker (scripts/virtual_audio.sh), stopped on exit, so that a start-up's
# device check finds devices on machines without sound hardware. Call after
# gui_session_begin.
gui_virtual_audio_begin() {
  GUI_AUDIO_DIR="$GUI_WORK_DIR/audio"
  PULSE_SERVER=$("$GUI_SOURCE_DIR/scripts/virtual_audio.sh" start "$GUI_AUDIO_DIR" $$) \
    || gui_fail "the virtual sound server did not start"
  export PULSE_SERVER
}

# Starts the program in the background with a data folder of its own; sets GUI_PID.
gui_start_program() {
  local program=$1 data_home=$2 log=$3
  mkdir -p "$data_home"
  XDG_DATA_HOME="$data_home" "$program" >"$log" 2>&1 &
  GUI_PID=$!
  GUI_TRACKED_PIDS+=("$GUI_PID")
}

# Prints the id of the program's visible main window once it shows.
gui_wait_for_window() {
  local pid=$1 timeout_ms=$2 log=$3
  local deadline=$(($(gui_now_ms) + timeout_ms)) id
  while :; do
    id=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Cuemora$' 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    gui_alive "$pid" || gui_fail "the program ended before showing its window; its output:
$(cat "$log")"
    [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "no window named Cuemora within $((timeout_ms / 1000)) s"
    sleep 0.02
  done
}

# Waits for a child of this shell to end and sets GUI_EXIT_STATUS (124 on time-out).
# Not for use inside $(...), whose subshell cannot collect the status.
gui_wait_exit() {
  local pid=$1 timeout_ms=$2
  local deadline=$(($(gui_now_ms) + timeout_ms))
  while gui_alive "$pid"; do
    if [ "$(gui_now_ms)" -ge "$deadline" ]; then
      GUI_EXIT_STATUS=124
      return 0
    fi
    sleep 0.02
  done
  GUI_EXIT_STATUS=0
  wait "$pid" 2>/dev/null || GUI_EXIT_STATUS=$?
}

# Top-level windows titled exactly "Cuemora" (the web view's own window is not one).
gui_count_main_windows() {
  xwininfo -root -children | grep -c '"Cuemora": ("Cuemora"' || true
}
