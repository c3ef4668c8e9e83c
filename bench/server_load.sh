#!/usr/bin/env bash
# Load test of cuemora-server on loopback: starts the server over HTTPS (with the build's
# test certificates) and runs
# server_load_bench against it, first on SQLite and then, when the PostgreSQL server
# programs are installed, on a throw-away PostgreSQL cluster. Prints the disc's own write
# speed beside the upload figures. Everything it starts is stopped on the way out, and
# every step is bounded in time. Builds nothing: scripts/bench.sh builds the programs.
#
#   bench/server_load.sh [BUILD_DIR] [server_load_bench arguments...]
#       BUILD_DIR defaults to build/release; for example
#       bench/server_load.sh build/release --seconds 5 --clients 50
#
# The server runs with the bench's own settings (see write_config below): limits high
# enough for every client on one address and for the same addresses registering again.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/release
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
server=$build/server/cuemora-server
bench=$build/bench/server_load_bench
for program in "$server" "$bench"; do
  [ -x "$program" ] || { echo "no program at $program (build cuemora-server and server_load_bench first)" >&2; exit 1; }
done

readonly kStartTimeoutS=20
readonly kStopTimeoutS=20
readonly kBenchTimeoutS=600
readonly kDiscProbeMiB=80

umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/cuemora-load.XXXXXX")
server_pid=""
pg_dir=""

server_pids=()
balancer_pid=""

# Stops every server started and the balancer.
stop_server() {
  if [ -n "$balancer_pid" ]; then
    kill -TERM "$balancer_pid" 2>/dev/null || true
    wait "$balancer_pid" 2>/dev/null || true
    balancer_pid=""
  fi
  local pid
  for pid in "${server_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${server_pids[@]}"; do
    for _ in $(seq 1 $((kStopTimeoutS * 10))); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  server_pids=()
  server_pid=""
}

# shellcheck disable=SC2317 # Called by the EXIT trap.
cleanup() {
  stop_server
  if [ -n "$pg_dir" ]; then
    "$repo/server/tests/pg_cluster.sh" stop "$pg_dir" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The build's test certificates: an authority of the build's own and "localhost" signed
# by it (net/testing makes them; bench.sh builds them with the programs).
certificates=$build/net/testing/certificates

write_config() {
  cat >"$work/server.conf" <<'EOF'
listen.address = 127.0.0.1
# Every client of the bench comes from one address, runs on one server reuse the
# addresses, and the uploads' notices and bytes add up over the rounds.
ratelimit.codechecks.per.minute = 100000
ratelimit.registrations.per.hour = 100000
ratelimit.registrations.per.email.per.hour = 100000
ratelimit.mails.per.account.per.hour = 1000000
ratelimit.mails.per.production.per.hour = 1000000
limits.connections.per.client = 100000
limits.account.bytes = 1099511627776
EOF
}

# Starts the server on database $1 (empty: its default SQLite file) with data folder $2,
# and with the configuration file $3 when given (then serving plain HTTP behind the
# balancer); sets server_pid and server_url.
start_server() {
  local database=$1 data=$2 config=${3:-}
  local arguments=(--config "${config:-$work/server.conf}" --port 0 --data "$data")
  if [ -n "$config" ]; then
    arguments+=(--plain-http)
  else
    arguments+=(--cert "$certificates/localhost.pem" --key "$certificates/localhost.key")
  fi
  [ -z "$database" ] || arguments+=(--database "$database")
  mkdir -p "$data"
  # Made here: the background process opens its redirections only once it runs.
  : >"$data/server.out"
  "$server" "${arguments[@]}" >"$data/server.out" 2>"$data/server.err" &
  server_pid=$!
  server_pids+=("$server_pid")
  server_url=""
  for _ in $(seq 1 $((kStartTimeoutS * 10))); do
    server_url=$(sed -n 's/^cuemora-server listening on \(https*:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$data/server.out")
    [ -z "$server_url" ] || return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the server did not start:" >&2
  cat "$data/server.err" >&2
  return 1
}

# A free TCP port on loopback.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Two server processes on the PostgreSQL database $1 behind HAProxy, as an operator who
# outgrows one process deploys them: HAProxy ends TLS and spreads the requests over both,
# which serve plain HTTP, take the client's address from X-Forwarded-For, and share one
# secret, one database and one outbox. Sets server_url to HAProxy's address.
start_two_behind_balancer() {
  local database=$1 shared=$work/two
  mkdir -p "$shared/outbox"
  {
    cat "$work/server.conf"
    echo "proxy.forwarded.for = yes"
    echo "secret.file = $shared/secret.key"
    echo "mail.outbox = $shared/outbox"
  } >"$work/behind.conf"
  local backends=()
  for name in a b; do
    start_server "$database" "$shared/$name" "$work/behind.conf"
    backends+=("${server_url#http://}")
  done
  cat "$certificates/localhost.pem" "$certificates/localhost.key" >"$work/balancer.pem"
  local port
  port=$(free_port)
  cat >"$work/haproxy.cfg" <<EOF
global
  maxconn 4096
defaults
  mode http
  option http-keep-alive
  option forwardfor
  timeout connect 5s
  timeout client 60s
  timeout server 60s
frontend cuemora
  bind 127.0.0.1:$port ssl crt $work/balancer.pem
  default_backend servers
backend servers
  balance leastconn
  server a ${backends[0]}
  server b ${backends[1]}
EOF
  haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.out" 2>&1 &
  balancer_pid=$!
  server_url="https://127.0.0.1:$port"
  for _ in $(seq 1 $((kStartTimeoutS * 10))); do
    curl -s -o /dev/null --cacert "$certificates/test-ca.pem" "$server_url/health" && return 0
    sleep 0.1
  done
  echo "the balancer did not answer:" >&2
  cat "$work/haproxy.out" >&2
  return 1
}

# Runs the bench against the server started last (or the balancer); $1 is the label, $2
# the data folder, whose outbox holds the server's mail.
run_bench() {
  local label=$1 data=$2 status=0
  # Other work on the machine takes processor time from the server and shows in its figures.
  echo "$label: load average before the run: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  local pid_argument=()
  [ -z "$server_pid" ] || pid_argument=(--server-pid "$server_pid")
  timeout --kill-after=10 "$kBenchTimeoutS" "$bench" --url "$server_url" --ca "$certificates/test-ca.pem" \
    --outbox "$data/outbox" --label "$label" "${pid_argument[@]}" "${bench_arguments[@]}" || status=$?
  local errors
  while IFS= read -r errors; do
    echo "server errors ($label, ${errors#"$data"/}):"
    head -n 20 "$errors"
  done < <(find "$data" -name server.err -size +0)
  return "$status"
}

# The disc's write speed for as many bytes as the uploads, flushed: the bound the upload
# figures are held against.
probe_disc() {
  local line
  line=$(dd if=/dev/zero of="$work/disc-probe" bs=4M count=$((kDiscProbeMiB / 4)) conv=fsync 2>&1 | tail -n 1)
  rm -f "$work/disc-probe"
  echo "disc: ${line##*, } writing ${kDiscProbeMiB} MiB with fsync (dd, same folder as the server's data)"
}

bench_arguments=("$@")
failed=0
write_config
probe_disc

start_server "" "$work/sqlite"
echo "sqlite: server at $server_url"
run_bench sqlite "$work/sqlite" || failed=1
stop_server

pg_programs=""
if command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1; then
  pg_programs=yes
elif compgen -G "/usr/lib/postgresql/*/bin/initdb" >/dev/null; then
  pg_programs=yes
fi
if [ -n "$pg_programs" ]; then
  # Under root the cluster runs as "postgres", which must reach its folder inside ours.
  [ "$(id -u)" -ne 0 ] || chmod 711 "$work"
  pg_dir=$work/pg
  connection=$(timeout "$kStartTimeoutS" "$repo/server/tests/pg_cluster.sh" start "$pg_dir")
  start_server "postgresql:$connection" "$work/postgresql"
  echo "postgresql: server at $server_url"
  run_bench postgresql "$work/postgresql" || failed=1
  stop_server
  if command -v haproxy >/dev/null 2>&1; then
    # A database of its own, so that the set-up starts afresh.
    psql "$connection" -qc "CREATE DATABASE two" >/dev/null
    start_two_behind_balancer "postgresql:${connection/dbname=postgres/dbname=two}"
    echo "postgresql, two servers behind HAProxy: at $server_url"
    server_pid=""
    run_bench postgresql-two "$work/two" || failed=1
    stop_server
  else
    echo "postgresql, two servers: skipped (no haproxy)"
  fi
else
  echo "postgresql: skipped (no initdb/pg_ctl)"
fi
exit "$failed"
