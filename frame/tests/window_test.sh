#!/usr/bin/env bash
# The real program in a window on a private X display: the window shows its tab row and
# the start page (as for a registered user); a click on its Start button reaches the
# application's form handler, whose what-to-do page appears; a second start leaves the one
# window and asks it to come to the front; SIGTERM ends the program with exit status 0.
#
#   window_test.sh CUEMORA ARTEFACTS_DIR
#
# Leaves window.png (the start page) and handler.png (the handler's page) in
# ARTEFACTS_DIR. A second copy ends with status 0: it has done what was asked of it by
# bringing the running copy forward.
set -euo pipefail

program=${1:?usage: window_test.sh CUEMORA ARTEFACTS_DIR}
artefacts=${2:?usage: window_test.sh CUEMORA ARTEFACTS_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=gui_session.sh
source "$here/gui_session.sh"
probe=(python3 "$here/screen_probe.py")

# Colours of the page style sheet: the buttons and the title band.
readonly kButtonColour=1a6e8e
readonly kBandColour=22313f
# Rows of the main window (JUCE's own title bar and border above the content): inside
# the tab buttons, and the first row of the page area.
readonly kTabRowTop=34
readonly kTabRowRows=30
readonly kPageTop=80
readonly kStartTimeoutS=30

gui_session_begin
gui_virtual_audio_begin
mkdir -p "$artefacts"
data="$GUI_WORK_DIR/data"
web="$data/Cuemora/Local Web"

# A registered user who has chosen his devices, so that the start page comes first.
settings="$data/Cuemora/Cuemora/Cuemora/Configuration/Application"
mkdir -p "$settings"
printf '6\n' >"$settings/Opening Screen.cfg"
printf 'default\n' >"$settings/AudioInputDevice.cfg"
printf 'default\n' >"$settings/AudioOutputDevice.cfg"

echo "== start: $program on display $DISPLAY"
gui_start_program "$program" "$data" "$GUI_WORK_DIR/first.log"
first=$GUI_PID
window=$(gui_wait_for_window "$first" $((kStartTimeoutS * 1000)) "$GUI_WORK_DIR/first.log")
echo "window $window is showing"

echo "== the start page"
start_box=$("${probe[@]}" wait-colour "$window" "$kButtonColour" 2000 "$kStartTimeoutS" "$artefacts/window.png") \
  || gui_fail "the start page with its Start button did not show (screenshot: $artefacts/window.png)"
read -r bx by bw bh waited _ <<<"$start_box"
echo "Start button at $bx,$by size ${bw}x$bh, shown after ${waited} s of polling"
"${probe[@]}" check-window "$artefacts/window.png" "$kTabRowTop" "$kTabRowRows" "$kPageTop" \
  "$kBandColour" "$kButtonColour" || gui_fail "the window does not look right (screenshot: $artefacts/window.png)"

echo "== click Start"
xdotool mousemove --window "$window" $((bx + bw / 2)) $((by + bh / 2)) click 1
deadline=$(($(gui_now_ms) + kStartTimeoutS * 1000))
until grep -l "I am the Director" "$web"/tmp*.htm >/dev/null 2>&1; do
  gui_alive "$first" || gui_fail "the program ended after the click; its output:
$(cat "$GUI_WORK_DIR/first.log")"
  [ "$(gui_now_ms)" -lt "$deadline" ] \
    || gui_fail "no page containing \"I am the Director\" appeared in $web within $kStartTimeoutS s"
  sleep 0.05
done
echo "the handler wrote $(grep -l "I am the Director" "$web"/tmp*.htm | head -n1)"
"${probe[@]}" wait-change "$window" "$kButtonColour" "$bx" "$by" "$bw" "$bh" "$kStartTimeoutS" >/dev/null \
  || gui_fail "the window did not show the handler's page"
import -silent -window "$window" "$artefacts/handler.png"

echo "== second start"
xev -root -event substructure -event property >"$GUI_WORK_DIR/xev.log" 2>&1 &
xev_pid=$!
GUI_TRACKED_PIDS+=("$xev_pid")
# xev is listening once it reports a change of a property of the root window.
deadline=$(($(gui_now_ms) + 10000))
until grep -q PropertyNotify "$GUI_WORK_DIR/xev.log"; do
  [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "xev did not start listening to the root window"
  xprop -root -f _CUEMORA_WINDOW_TEST 8s -set _CUEMORA_WINDOW_TEST ready
  sleep 0.05
done
gui_start_program "$program" "$data" "$GUI_WORK_DIR/second.log"
second=$GUI_PID
gui_wait_exit "$second" 10000
[ "$GUI_EXIT_STATUS" -ne 124 ] || gui_fail "the second copy was still running after 10 s"
[ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "the second copy ended with status $GUI_EXIT_STATUS; its output:
$(cat "$GUI_WORK_DIR/second.log")"
windows=$(gui_count_main_windows)
[ "$windows" -eq 1 ] || gui_fail "$windows Cuemora windows after the second start, expected 1"
# Without a window manager the request to come to the front is only visible as the
# activation message the first copy sends for its window.
active=$(printf '0x%x' "$window")
deadline=$(($(gui_now_ms) + 10000))
until grep -A1 "ClientMessage event.*window $active," "$GUI_WORK_DIR/xev.log" | grep -q _NET_ACTIVE_WINDOW; do
  [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "the running copy did not ask for its window to come to the front"
  sleep 0.02
done
kill "$xev_pid" 2>/dev/null || true
echo "the second copy ended with status 0 and the first copy came to the front"

echo "== SIGTERM"
gui_alive "$first" || gui_fail "the first copy is no longer running"
kill -TERM "$first"
gui_wait_exit "$first" 10000
[ "$GUI_EXIT_STATUS" -ne 124 ] || gui_fail "the program was still running 10 s after SIGTERM"
[ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "the program ended with status $GUI_EXIT_STATUS after SIGTERM"
echo "the program ended with status 0"
echo "PASS"
