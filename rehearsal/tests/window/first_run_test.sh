#!/usr/bin/env bash
# The real program in a window on a private X display, talking over HTTPS on loopback to a
# real cuemora-server of its own: a new user goes through the whole first run with clicks
# and typing only. Language, title, e-mail address, the device code from the server's
# mail, name, terms, microphone and speaker, start page, up to the what-to-do page with
# "I am the Director". Each page must show in the window (a new title band and its
# buttons) and, where the program writes one, as a page file; each stage is stored as it
# is reached. At the end the settings hold the address, the device code, the name, the
# last stage and the devices chosen, and SIGTERM ends the program, then the server, each
# with exit status 0.
#
#   first_run_test.sh CUEMORA CUEMORA_SERVER ARTEFACTS_DIR
#
# Leaves a screenshot of each page in ARTEFACTS_DIR, numbered in the order shown
# (01-native.png ... 09-whattodonext.png); a page that did not come keeps the last
# screenshot taken while waiting for it under its name.
set -euo pipefail

readonly kUsage="usage: first_run_test.sh CUEMORA CUEMORA_SERVER ARTEFACTS_DIR"
program=${1:?$kUsage}
server_program=${2:?$kUsage}
artefacts=${3:?$kUsage}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/window_session.sh
source "$here/window_session.sh"

window_session_start "$program" "$server_program"
first_run_walk
window_session_end
echo "PASS"
