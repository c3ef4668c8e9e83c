# Shared by the window tests of the real program (sourced, not run): a private X display
# with a virtual sound server, a real cuemora-server on loopback, the program in a window
# talking to it (started again as another user of the machine when a test needs one), the
# way pages are awaited, clicked and typed into, the first run of a new user up to the
# what-to-do page, and the end of both programs by SIGTERM.
#
# The sourcing script sets `set -euo pipefail`, `here` (its own folder, this file's) and
# `artefacts` (the folder of its screenshots), then calls window_session_start (or
# window_server_start and window_program_start).
# shellcheck shell=bash disable=SC2154 # `here` and `artefacts` come from the sourcing script.

# shellcheck source=SCRIPTDIR/../../../frame/tests/gui_session.sh
source "$here/../../../frame/tests/gui_session.sh"
page=(python3 "$here/first_run_page.py")

# Generous for a loaded machine: per page, per wait.
readonly kPageTimeoutS=30
readonly kServerTimeoutS=30
readonly kExitTimeoutS=10
# A point inside the title band of a page (window coordinates, below JUCE's title bar and
# the tab row): a click there gives the web view the keyboard focus and hits nothing.
readonly kBandX=20
readonly kBandY=90
# The new user.
readonly kEmail=ann.lee@example.org
readonly kName="Ann Lee"
# Stages of "Opening Screen": the language page is stage 0, the stage after the terms 6.
readonly kStageLastReached=6

# The value of a setting ("" when it is not set).
setting() {
  local file="$settings/$1/$2.cfg"
  [ -f "$file" ] || return 0
  head -n1 "$file" | tr -d '\r'
}

# Waits until a setting holds the value expected.
wait_setting() {
  local section=$1 key=$2 expected=$3 what=$4
  local deadline=$(($(gui_now_ms) + kPageTimeoutS * 1000))
  until [ "$(setting "$section" "$key")" = "$expected" ]; do
    [ "$(gui_now_ms)" -lt "$deadline" ] \
      || gui_fail "$what: setting $section/$key is \"$(setting "$section" "$key")\", expected \"$expected\""
    sleep 0.05
  done
}

check_setting() {
  local stored
  stored=$(setting "$1" "$2")
  [ "$stored" = "$3" ] || gui_fail "setting $1/$2 is \"$stored\", expected \"$3\""
  echo "$1/$2 = $stored"
}

# The pages the program writes to show (opening*.htm, tmp*.htm) that hold a text.
page_files_with() {
  grep -l -F -- "$1" "$web"/opening*.htm "$web"/tmp*.htm 2>/dev/null || true
}

# The page file the program wrote last ("" before the first).
newest_page_file() {
  # shellcheck disable=SC2012 # The program's own file names: letters and digits.
  ls -t "$web"/opening*.htm "$web"/tmp*.htm 2>/dev/null | head -n1 || true
}

# The text of the page the program wrote last, without its tags: the message it shows.
last_page_text() {
  local newest
  newest=$(newest_page_file)
  [ -n "$newest" ] || return 0
  echo "the last page the program wrote, $(basename "$newest"), says:"
  sed -e 's/<[^>]*>/ /g' -e 's/&nbsp;/ /g' -e 's/[[:space:]]\+/ /g' -e 's/^ //' "$newest" | grep -v '^ *$' | head -n 20
}

fail_if_ended() {
  gui_alive "$app" || gui_fail "the program ended while $1 was awaited; its output:
$(cat "$app_log")"
}

# Waits until the program has written a page holding a text.
wait_page_file() {
  local text=$1 what=$2
  local deadline=$(($(gui_now_ms) + kPageTimeoutS * 1000))
  until [ -n "$(page_files_with "$text")" ]; do
    fail_if_ended "$what"
    [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "no page holding '$text' ($what) within $kPageTimeoutS s;
$(last_page_text)"
    sleep 0.05
  done
}

# Waits until the window shows the next page: a title band other than the last page's
# with at least BUTTONS primary buttons. Saves the screenshot as NN-NAME.png and sets
# `buttons` to the buttons' boxes ("x y width height" a line, top to bottom).
wait_page_shown() {
  local number=$1 name=$2 count=$3
  local png="$artefacts/$number-$name.png"
  buttons=$("${page[@]}" wait-page "$window" "$kPageTimeoutS" "$count" "$band" "$png") \
    || gui_fail "the window did not show the $name page with $count button(s) within $kPageTimeoutS s (screenshot: $png);
$(last_page_text)"
  echo "page $number ($name) shows; buttons: $(tr '\n' ';' <<<"$buttons")"
}

# Clicks the middle of a box given as "x y width height".
click_box() {
  local x y w h
  read -r x y w h <<<"$1"
  [ -n "$h" ] || gui_fail "no box to click for $2"
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}

# Clicks the first primary button of the page shown.
click_first_button() {
  click_box "$(head -n1 <<<"$buttons")" "$1"
}

# Clicks into the Nth text field of the page shown, waits for it to take the focus and
# types a text; with a fourth argument "replace", the text replaces what the field holds.
# Keeps the field's box as `field_box`.
type_into_field() {
  local index=$1 text=$2 label=$3 command=type-into
  [ "${4:-}" != replace ] || command=replace-into
  # shellcheck disable=SC2034 # For the caller.
  field_box=$("${page[@]}" "$command" "$window" "$index" "$kPageTimeoutS" "$text") \
    || gui_fail "the field $label does not show or did not take the focus"
}

# The page file written last: after a press, the page the program shows in the end.
newest_tmp_page() {
  # shellcheck disable=SC2012 # The program's own file names: "tmp" and a number.
  ls -v "$web"/tmp*.htm 2>/dev/null | tail -n1 || true
}

page_number() {
  local name
  name=$(basename "${1:-tmp0.htm}" .htm)
  echo "${name#tmp}"
}

# Waits until the newest page file is one written after the press (numbered above
# `mark`) that holds a text, and keeps it as `shown_page`.
wait_next_page_file() {
  local text=$1 what=$2 newest
  local deadline=$(($(gui_now_ms) + kPageTimeoutS * 1000))
  while :; do
    newest=$(newest_tmp_page)
    if [ -n "$newest" ] && [ "$(page_number "$newest")" -gt "$mark" ] && grep -q -F -- "$text" "$newest"; then
      shown_page=$newest
      return 0
    fi
    fail_if_ended "$what"
    [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "no page holding '$text' ($what) within $kPageTimeoutS s;
$(last_page_text)"
    sleep 0.05
  done
}

# Waits until the window shows the page of the same title again with an empty field
# whose box was `field_box` ("blank") or with other content than BEFORE_PNG in a box.
wait_page_redrawn() {
  local number=$1 name=$2 before=$3 box=$4
  local png="$artefacts/$number-$name.png"
  # shellcheck disable=SC2086 # The box is four numbers.
  "${page[@]}" wait-redrawn "$window" "$kPageTimeoutS" "$before" $box "$band" "$png" \
    || gui_fail "the window did not show the $name page within $kPageTimeoutS s (screenshot: $png);
$(last_page_text)"
  echo "page $number ($name) shows"
}

# Waits until the window shows a page of the same title with exactly BUTTONS primary
# buttons (the message after a question).
wait_same_page_shown() {
  local number=$1 name=$2 count=$3
  local png="$artefacts/$number-$name.png"
  buttons=$("${page[@]}" wait-same-page "$window" "$kPageTimeoutS" "$count" "$band" "$png") \
    || gui_fail "the window did not show the $name page with $count button(s) within $kPageTimeoutS s (screenshot: $png);
$(last_page_text)"
  echo "page $number ($name) shows; buttons: $(tr '\n' ';' <<<"$buttons")"
}

# Clicks a control of the page shown (see first_run_page.py press): a button by its
# label, a check box by the label beside it, a radio button by its value; or chooses an
# option of a list, given as "NAME=OPTION", with the arrow keys. With a third argument,
# saves there a screenshot of the page at its top from just before.
press() {
  local kind=$1 label=$2 box
  mark=$(page_number "$(newest_tmp_page)")
  box=$("${page[@]}" press "$window" "$shown_page" "$band" "$kind" "$label" "$kPageTimeoutS" ${3:+"$3"}) \
    || gui_fail "could not press the $kind \"$label\" of the page $(basename "$shown_page")"
  echo "pressed the $kind \"$label\" at $box"
}

# The page file of the page shown from the local web folder as it is (not a page file
# the program writes).
local_page() {
  local file="$web/$1"
  [ -f "$file" ] || gui_fail "the local web folder has no $1"
  shown_page=$file
}

# A name as it goes into a screenshot's file name: lower case, a dash for each space.
lower() {
  local text=${1,,}
  echo "${text// /-}"
}

# The option selected in a list of a page file (the line after `name="LIST"`).
selected_option() {
  awk -v list="name=\"$2\"" '
    index($0, list) { inside = 1; next }
    inside && /<\/select>/ { exit }
    inside && match($0, /<option[^>]* selected[^>]*>[^<]*/) {
      option = substr($0, RSTART, RLENGTH); sub(/.*>/, "", option); print option; exit
    }
  ' "$1"
}

# Starts the display, the sound server, cuemora-server on a free loopback port and the
# program as a new user who knows only the way to that server; sets `server`,
# `server_data` (its outbox is "$server_data/outbox"), `app`, `window`, `data` (the
# program's data home), `web` (its page files) and `settings`.
window_session_start() {
  local program=$1 server_program=$2
  window_server_start "$server_program"
  window_program_start "$program" "$GUI_WORK_DIR/data"
}

# Starts the display, the sound server and cuemora-server on a free loopback port; sets
# `server`, `server_data` (its outbox is "$server_data/outbox"), `server_port` and
# `server_tls` (the folder of its authority's certificate, ca.pem).
window_server_start() {
  local server_program=$1
  gui_session_begin
  gui_virtual_audio_begin
  mkdir -p "$artefacts"
  rm -f "$artefacts"/[0-9][0-9]-*.png
  band="$GUI_WORK_DIR/band"
  native_band="$GUI_WORK_DIR/native-band"

  echo "== server"
  server_tls="$GUI_WORK_DIR/tls"
  # An authority that may vouch only for localhost and 127.0.0.1, and the server's
  # certificate signed by it, as the run command makes them.
  "$here/../../../scripts/make_local_certificates.sh" "$server_tls" 2 2 "Cuemora window test authority" \
    2>"$GUI_WORK_DIR/certificates.log" \
    || gui_fail "could not make the server's certificates: $(cat "$GUI_WORK_DIR/certificates.log")"

  server_data="$GUI_WORK_DIR/server"
  mkdir -p "$server_data"
  printf 'mail.from = cuemora@example.org\n' >"$GUI_WORK_DIR/server.conf"
  # Port 0: the server takes a free port and names it in its first line.
  "$server_program" --config "$GUI_WORK_DIR/server.conf" --listen 127.0.0.1 --port 0 \
    --cert "$server_tls/server.pem" --key "$server_tls/server.key" --data "$server_data" \
    </dev/null >"$GUI_WORK_DIR/server.out" 2>"$GUI_WORK_DIR/server.err" &
  server=$!
  GUI_TRACKED_PIDS+=("$server")
  local deadline=$(($(gui_now_ms) + kServerTimeoutS * 1000))
  until server_port=$(sed -n 's|^cuemora-server listening on https://127\.0\.0\.1:\([0-9]\+\)$|\1|p' "$GUI_WORK_DIR/server.out") \
    && [ -n "$server_port" ]; do
    gui_alive "$server" || gui_fail "the server ended at start-up: $(cat "$GUI_WORK_DIR/server.err")"
    [ "$(gui_now_ms)" -lt "$deadline" ] || gui_fail "the server did not report its port within $kServerTimeoutS s"
    sleep 0.05
  done
  echo "server $server listening on port $server_port"
}

# Starts the program as a user whose data home is DATA_HOME (a second user of the
# machine is the same program with another one), who knows only the way to the server,
# and waits for its window; sets `app`, `app_log` (its output), `window`, `data`, `web`
# (its page files) and `settings`. The server runs already (window_server_start).
window_program_start() {
  local program=$1
  data=$2
  web="$data/Cuemora/Local Web"
  settings="$data/Cuemora/Cuemora/Cuemora/Configuration"
  app_log="$GUI_WORK_DIR/cuemora-$(basename "$data").log"

  echo "== start: $program on display $DISPLAY, data in $(basename "$data")"
  mkdir -p "$settings/Application"
  printf 'https://localhost:%s\n' "$server_port" >"$settings/Application/ServerAddress.cfg"
  printf '%s\n' "$server_tls/ca.pem" >"$settings/Application/ServerCAFile.cfg"
  gui_start_program "$program" "$data" "$app_log"
  app=$GUI_PID
  window=$(gui_wait_for_window "$app" $((kPageTimeoutS * 1000)) "$app_log")
  echo "window $window is showing"
}

# The first run of the new user, by clicks and typing only: language, title, e-mail
# address, the device code from the server's mail, name, terms, microphone and speaker,
# start page, up to the what-to-do page with "I am the Director" (screenshots 01 to 09).
# At the end the settings hold the address, the device code, the name, the last stage
# and the devices chosen.
first_run_walk() {
  first_run_walk_as 1 "$kEmail" "$kName" ""
}

# The first run of another new user of the same session, as first_run_walk goes:
#
#   first_run_walk_as FIRST EMAIL NAME TAG
#
# FIRST is the number of the first screenshot (the nine are numbered on from there),
# TAG a word put before the pages' names in their file names ("member-" gives
# 26-member-native.png).
first_run_walk_as() {
  first_run_first=$1
  local email=$2 name=$3 tag=$4
  echo "== 1 language"
  wait_page_file 'value="native.htm"' "the language page"
  wait_page_shown "$(first_run_number 1)" "${tag}native" 2
  local stage
  stage=$(setting Application "Opening Screen")
  [ -z "$stage" ] || [ "$stage" = 0 ] || gui_fail "a first start is at stage \"$stage\", expected none or 0"
  cp "$band" "$native_band"
  click_first_button English

  echo "== 2 title"
  wait_page_file 'value="title.htm"' "the title page"
  wait_page_shown "$(first_run_number 2)" "${tag}title" 1
  wait_setting Application "Opening Screen" 1 "the title page"
  wait_setting Application Native English "the title page"
  click_first_button Continue

  echo "== 3 e-mail address"
  wait_page_file 'value="register1.htm"' "the e-mail page"
  wait_page_shown "$(first_run_number 3)" "${tag}register1" 1
  wait_setting Application "Opening Screen" 2 "the e-mail page"
  type_into_field 1 "$email" Email
  click_first_button Continue

  echo "== 4 device code"
  wait_page_file 'value="devicecode.htm"' "the device-code page"
  wait_page_shown "$(first_run_number 4)" "${tag}devicecode" 1
  wait_setting Application "Opening Screen" 3 "the device-code page"
  local code
  code=$(python3 "$here/outbox_code.py" "$server_data/outbox" "$email" "$kPageTimeoutS") \
    || gui_fail "no registration mail to $email in the server's outbox"
  echo "the mail to $email holds the code $code"
  type_into_field 1 "$code" DeviceID
  click_first_button Continue

  echo "== 5 personal details"
  wait_page_file 'value="personal.htm"' "the personal-details page"
  wait_page_shown "$(first_run_number 5)" "${tag}personal" 1
  wait_setting Application "Opening Screen" 4 "the personal-details page"
  page_files_with 'value="personal.htm"' | head -n1 | xargs -d '\n' grep -q -F "value=\"$email\"" \
    || gui_fail "the personal-details page does not show the address $email"
  type_into_field 1 "$name" Name
  click_first_button Continue

  echo "== 6 terms"
  wait_page_file 'value="tandc.htm"' "the terms page"
  # The terms are longer than the window: its button is below the bottom edge.
  wait_page_shown "$(first_run_number 6)" "${tag}tandc" 0
  wait_setting Application "Opening Screen" 5 "the terms page"
  # The check box is the page's first field: the Tab key from the title band brings it
  # into view with the focus, the space bar ticks it.
  xdotool mousemove --window "$window" "$kBandX" "$kBandY" click 1 key Tab
  local check_box
  check_box=$("${page[@]}" wait-check-box "$window" "$kPageTimeoutS") \
    || gui_fail "the check box \"Accept T&C\" did not take the focus"
  xdotool key space
  # shellcheck disable=SC2086 # The box is four numbers.
  "${page[@]}" wait-ticked "$window" $check_box "$kPageTimeoutS" || gui_fail "the check box \"Accept T&C\" was not ticked"
  buttons=$("${page[@]}" wait-button "$window" "$kPageTimeoutS") || gui_fail "the terms page's Continue button does not show"
  click_first_button Continue

  echo "== 7 microphone and speaker"
  wait_page_file 'value="audiodevices.htm"' "the device page"
  wait_page_shown "$(first_run_number 7)" "${tag}audiodevices" 1
  wait_setting Application "Opening Screen" "$kStageLastReached" "the device page"
  local devices_page microphone speaker
  devices_page=$(page_files_with 'value="audiodevices.htm"' | head -n1)
  microphone=$(selected_option "$devices_page" Microphones)
  speaker=$(selected_option "$devices_page" Speakers)
  { [ -n "$microphone" ] && [ -n "$speaker" ]; } \
    || gui_fail "the device page offers no microphone or no speaker (microphone \"$microphone\", speaker \"$speaker\")"
  echo "selected: microphone \"$microphone\", speaker \"$speaker\""
  click_first_button "Use These Devices"

  echo "== 8 start"
  # The start page is the installed page itself, not a page file: the devices stored are
  # the sign that the handler has gone on to it; it has the language page's title band.
  wait_setting Application AudioInputDevice "$microphone" "the start page"
  wait_setting Application AudioOutputDevice "$speaker" "the start page"
  wait_page_shown "$(first_run_number 8)" "${tag}start" 1
  cmp -s "$band" "$native_band" || gui_fail "the page after the devices is not the start page titled Cuemora"
  click_first_button Start

  echo "== 9 what to do next"
  wait_page_file "I am the Director" "the what-to-do page"
  wait_page_shown "$(first_run_number 9)" "${tag}whattodonext" 4

  echo "== settings"
  check_setting UserDetails Email "$email"
  check_setting UserDetails DeviceID "$code"
  check_setting UserDetails Name "$name"
  check_setting Application "Opening Screen" "$kStageLastReached"
  check_setting Application AudioInputDevice "$microphone"
  check_setting Application AudioOutputDevice "$speaker"
}

# The number of the first run's Nth screenshot, two digits at least.
first_run_number() {
  printf '%02d' $((first_run_first + $1 - 1))
}

# SIGTERM ends the program, then the server, each with exit status 0.
window_session_end() {
  window_program_end
  kill -TERM "$server"
  gui_wait_exit "$server" $((kExitTimeoutS * 1000))
  [ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "the server ended with status $GUI_EXIT_STATUS after SIGTERM (124: still running)"
  echo "the server ended with status 0"
}

# SIGTERM ends the program with exit status 0; the server keeps running.
window_program_end() {
  echo "== SIGTERM"
  gui_alive "$app" || gui_fail "the program is no longer running"
  kill -TERM "$app"
  gui_wait_exit "$app" $((kExitTimeoutS * 1000))
  [ "$GUI_EXIT_STATUS" -ne 124 ] || gui_fail "the program was still running $kExitTimeoutS s after SIGTERM"
  [ "$GUI_EXIT_STATUS" -eq 0 ] || gui_fail "the program ended with status $GUI_EXIT_STATUS after SIGTERM"
  echo "the program ended with status 0"
}
