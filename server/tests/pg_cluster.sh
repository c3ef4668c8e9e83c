#!/usr/bin/env bash
# Starts and stops a throw-away PostgreSQL cluster for the server's tests.
#
#   pg_cluster.sh start DIR   makes a cluster in DIR (which must not exist yet), starts it on
#                             127.0.0.1 and a free port, and prints its libpq connection string
#   pg_cluster.sh stop DIR    stops that cluster and removes DIR
#
# The cluster trusts the test role "cuemora" on loopback only and runs without fsync: it
# holds nothing worth keeping and must start in a second or two. initdb and postgres refuse
# to run as root, so under root they run as the "postgres" user the Debian package creates;
# a normal user runs them as himself.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
command=$1
dir=$2

bindir=""
if command -v pg_config >/dev/null 2>&1 && [ -x "$(pg_config --bindir)/initdb" ]; then
  bindir=$(pg_config --bindir)
else
  # Debian keeps the server programs out of PATH, one folder per major version.
  for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$candidate/initdb" ]; then
      bindir=$candidate
      break
    fi
  done
fi
if [ -z "$bindir" ]; then
  echo "pg_cluster.sh: no PostgreSQL server programs found (install postgresql)" >&2
  exit 1
fi

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
fi

case "$command" in
  start)
    if [ -e "$dir" ]; then
      echo "pg_cluster.sh: $dir already exists" >&2
      exit 1
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$dir"
    fi
    # Asking the kernel for a free port leaves a short window before postgres binds it;
    # another start attempt on a new port covers the rare loser of that race.
    "${as_owner[@]}" "$bindir/initdb" -D "$dir/data" -U cuemora -A trust -E UTF8 --locale=C \
      --no-sync >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      exit 1
    }
    started=""
    for _ in 1 2 3; do
      port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
      if "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null; then
        started=yes
        break
      fi
    done
    if [ -z "$started" ]; then
      cat "$dir/server.log" >&2
      exit 1
    fi
    echo "host=127.0.0.1 port=$port user=cuemora dbname=postgres"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
