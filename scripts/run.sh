#!/usr/bin/env bash
# Installs what is missing, builds Cuemora and its server, and runs the application in its
# window (on the display of the session it is started from), talking to the local server:
# a server already answering on 127.0.0.1:8443 is used as it is, else one is started here
# and stopped when the application ends.
#
# Per-user files, under ${XDG_DATA_HOME:-$HOME/.local/share}:
#   cuemora-server/tls/     the local certificate authority (ca.pem) and the server's
#                           certificate for localhost and 127.0.0.1 (server.pem, server.key),
#                           made on the first run and reused while they are valid
#   cuemora-server/data/    the server's SQLite database (cuemora.db) and mail outbox (outbox/)
#                           and the translation archives it serves (translations/)
#   cuemora-server/server.log   what the last server started here wrote
#   Cuemora/LocalServerCA.pem   the authority's certificate, which the application trusts
#
#   run.sh --user NAME   runs the application as another user of this machine (a member
#                        who takes up the director's invitation, say): its user data folder
#                        is cuemora-users/NAME/Cuemora under the same folder, the server the
#                        same. Each user's window runs on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

user=""
if [ "${1:-}" = "--user" ]; then
  user=${2:-}
  if ! [[ "$user" =~ ^[A-Za-z0-9]+$ ]]; then
    echo "usage: run.sh [--user NAME]   (NAME: letters and digits)" >&2
    exit 2
  fi
elif [ $# -gt 0 ]; then
  echo "usage: run.sh [--user NAME]   (NAME: letters and digits)" >&2
  exit 2
fi

port=8443
server_url="https://localhost:$port"

# The application ignores a relative XDG_DATA_HOME, and so does this script.
data_home="${XDG_DATA_HOME:-}"
case "$data_home" in
  /*) ;;
  *) data_home="$HOME/.local/share" ;;
esac
server_home="$data_home/cuemora-server"
tls_dir="$server_home/tls"
server_data="$server_home/data"
server_log="$server_home/server.log"
app_home="$data_home"
[ -z "$user" ] || app_home="$data_home/cuemora-users/$user"
app_data="$app_home/Cuemora"

# Whether the CA, certificate and key are all there, the certificate is signed by the CA and
# stays valid for at least another day.
certificates_usable() {
  [ -s "$tls_dir/ca.pem" ] && [ -s "$tls_dir/server.pem" ] && [ -s "$tls_dir/server.key" ] &&
    openssl verify -CAfile "$tls_dir/ca.pem" "$tls_dir/server.pem" >/dev/null 2>&1 &&
    openssl x509 -in "$tls_dir/server.pem" -noout -checkend 86400 >/dev/null 2>&1
}

# Makes the local authority and the server's certificate (scripts/make_local_certificates.sh)
# and puts them in place together.
make_certificates() (
  local work
  work=$(mktemp -d "$tls_dir/.new.XXXXXX")
  if ! scripts/make_local_certificates.sh "$work" 3650 825 "Cuemora local server authority"; then
    rm -rf "$work"
    echo "run.sh: could not make the local server's certificates" >&2
    exit 1
  fi
  mv -f "$work/server.key" "$tls_dir/server.key"
  mv -f "$work/server.pem" "$tls_dir/server.pem"
  mv -f "$work/ca.pem" "$tls_dir/ca.pem"
  rm -rf "$work"
  echo "Made the local server's certificate authority and certificate in $tls_dir"
)

# Whether a server answers on the port with a certificate of the local authority.
server_answers() {
  curl --silent --fail --noproxy '*' --max-time 2 --cacert "$tls_dir/ca.pem" \
    "$server_url/health" >/dev/null 2>&1
}

server_pid=""
app_pid=""

# shellcheck disable=SC2317 # Reached through the trap below.
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  # The server lets requests in flight finish for up to 10 seconds.
  local tenths=0
  while kill -0 "$server_pid" 2>/dev/null && [ "$tenths" -lt 150 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$server_pid" 2>/dev/null; then
    echo "run.sh: the local server did not stop; killing it" >&2
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  echo "Stopped the local server"
}

# shellcheck disable=SC2317 # Reached through the trap below.
finish() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  stop_server
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

scripts/setup.sh

mkdir -p "$tls_dir" "$server_data/outbox" "$app_data"
chmod 0700 "$server_home" "$tls_dir"
if ! certificates_usable; then
  make_certificates
fi
# The application trusts this authority for its server (setting "Application" "ServerCAFile").
if ! cmp -s "$tls_dir/ca.pem" "$app_data/LocalServerCA.pem"; then
  install -m 0644 "$tls_dir/ca.pem" "$app_data/LocalServerCA.pem"
fi

cmake -S . -B build/release -G Ninja
cmake --build build/release --target cuemora cuemora-server

# The per-language translation archives, which the server serves from its translations
# folder ("translations" in its data folder, as no configuration file is given); rebuilt
# at every run so that they follow the sources in translations/.
scripts/build_translations.sh "$server_data/translations"

if server_answers; then
  echo "Using the local server already running at $server_url"
else
  build/release/server/cuemora-server --listen 127.0.0.1 --port "$port" \
    --cert "$tls_dir/server.pem" --key "$tls_dir/server.key" --data "$server_data" \
    </dev/null >"$server_log" 2>&1 &
  server_pid=$!
  tenths=0
  until server_answers; do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid" 2>/dev/null || true
      server_pid=""
      # Another run may have started one meanwhile.
      if server_answers; then
        break
      fi
      echo "run.sh: the local server ended at start-up; its log ($server_log):" >&2
      cat "$server_log" >&2
      exit 1
    fi
    if [ "$tenths" -ge 300 ]; then
      echo "run.sh: the local server did not answer $server_url/health within 30 seconds; its log ($server_log):" >&2
      cat "$server_log" >&2
      exit 1
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if [ -n "$server_pid" ]; then
    echo "Started the local server at $server_url (log: $server_log); it stops with the application"
  else
    echo "Using the local server started meanwhile at $server_url"
  fi
fi
echo "Server data: $server_data"
echo "Mail the server sends (the device code among it) is written as .eml files into: $server_data/outbox"

# In the background, so that a signal to this script reaches the trap at once; the trap
# passes it on to the application.
XDG_DATA_HOME="$app_home" build/release/rehearsal/cuemora </dev/null &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
