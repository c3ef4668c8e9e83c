#!/usr/bin/env bash
# Starts and stops a private PulseAudio daemon that gives the audio tests real, if virtual,
# sound devices on machines without sound hardware (CI containers, headless servers).
#
#   virtual_audio.sh start DIR [OWNER_PID]
#                                starts a daemon whose whole state lives under DIR (created
#                                if missing) and prints the value to export as PULSE_SERVER;
#                                with OWNER_PID, the daemon is also stopped once that process
#                                has ended, so a test program that crashes leaves none behind
#   virtual_audio.sh stop DIR    stops that daemon and removes DIR; fine if already gone
#
# The daemon has one null sink, "vsink", which is the default sink (the speaker); its monitor,
# "vsink.monitor", is the default source (the microphone), so whatever the app plays comes
# back on its input. Cuemora reaches it through PortAudio's ALSA host API: ALSA's "pulse"
# device, and ALSA's "default" device too, because the pulse plugin's config hook makes
# "default" point at PulseAudio whenever a daemon answers at PULSE_SERVER.
#
# The daemon loads no configuration of the machine or of the user: no hardware probing,
# no D-Bus, X11 or systemd, no autospawn and no idle exit. It runs the same as root (the CI
# case, where PulseAudio only warns) and as a normal user. Its socket accepts any local
# client without a cookie, which is acceptable for a daemon that has nothing but a null
# sink and lives only as long as a test run.
#
# Only stdout carries the PULSE_SERVER value; everything else goes to stderr.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [OWNER_PID] | stop DIR" >&2
  exit 2
}

fail() {
  echo "virtual_audio.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || { [ $# -eq 3 ] && [ "$1" = start ]; } || usage
command=$1
dir=$2
owner=${3:-}
[ -n "$dir" ] || usage
[ -z "$owner" ] || [[ "$owner" =~ ^[0-9]+$ ]] || usage
# DIR is removed on stop: refuse the root folder outright.
[ "$(cd "$dir" 2>/dev/null && pwd)" != / ] || fail "refusing to use / as DIR"

# Prints the pid of the daemon that belongs to DIR while it still runs.
daemon_pid() {
  local pid="" pid_file
  # DIR/pid is written at launch; PulseAudio's own pid file in the runtime dir backs it up.
  for pid_file in "$1/pid" "$1/runtime/pid"; do
    if [ -f "$pid_file" ]; then
      pid=$(tr -dc '0-9' <"$pid_file")
      [ -z "$pid" ] || break
    fi
  done
  [ -n "$pid" ] || return 1
  # A stale pid file may name a recycled pid: only a live pulseaudio started with this DIR's
  # script counts as ours. An exited daemon can linger as a zombie until init reaps it; it
  # has an empty command line and so counts as gone.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pulseaudio ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$1/default.pa" || return 1
  echo "$pid"
}

case "$command" in
  start)
    command -v pulseaudio >/dev/null 2>&1 || fail "pulseaudio not found (install pulseaudio)"
    command -v pactl >/dev/null 2>&1 || fail "pactl not found (install pulseaudio-utils)"

    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if pid=$(daemon_pid "$dir"); then
      fail "a daemon already runs for $dir (pid $pid)"
    fi
    # Unix socket paths are limited to 108 bytes including the terminating zero.
    [ ${#dir} -le 100 ] || fail "$dir is too long for a unix socket path; use a shorter DIR"

    server="unix:$dir/native"
    rm -rf "${dir:?}/runtime" "${dir:?}/state" "${dir:?}/home" "${dir:?}/native"
    mkdir -p "$dir/runtime" "$dir/state" "$dir/home/.config"
    # PulseAudio insists that its runtime dir is private to its user.
    chmod 700 "$dir/runtime"

    # Replaces /etc/pulse/daemon.conf (through PULSE_CONFIG). Real-time scheduling is off
    # because it would ask rtkit over D-Bus; a fixed 48 kHz matches what Cuemora plays.
    cat >"$dir/daemon.conf" <<'EOF'
daemonize = no
allow-module-loading = yes
exit-idle-time = -1
use-pid-file = yes
high-priority = no
realtime-scheduling = no
load-default-script-file = no
default-sample-format = float32le
default-sample-rate = 48000
alternate-sample-rate = 48000
default-sample-channels = 2
EOF

    # The only modules: the null sink, what keeps it prompt (below) and the socket at
    # DIR/native. No module that probes hardware (udev/detect), restores state, or talks to
    # D-Bus, X11 or systemd.
    #
    # A null sink that nobody asks for low latency renders 2 s ahead at a time, and its
    # monitor hands out data only per rendered block: a recording opened through ALSA (which
    # asks for no latency) would then see nothing, or the tone, up to 2 s late. A silent
    # source looped into vsink with a 20 ms latency keeps the sink rendering in small steps,
    # so the monitor follows playback within a few ms. vsink stays suspended while the loop
    # is wired up, because resuming restarts its clock and drops the 2 s rendered at load.
    cat >"$dir/default.pa" <<EOF
load-module module-null-sink sink_name=vsink rate=48000 channels=2 sink_properties=device.description=Virtual_speaker
suspend-sink vsink 1
load-module module-null-source source_name=vsilence rate=48000 channels=2 description=Silence_keeping_vsink_prompt
load-module module-loopback source=vsilence sink=vsink latency_msec=20 source_dont_move=true sink_dont_move=true
suspend-sink vsink 0
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1 auth-cookie-enabled=0
set-default-sink vsink
set-default-source vsink.monitor
EOF

    # Every path PulseAudio would take from HOME, XDG or the system points into DIR, and
    # DISPLAY/DBUS_SESSION_BUS_ADDRESS are dropped so that nothing starts a bus or reaches X11.
    # The daemon stays a plain child instead of daemonizing itself: it then stays in the
    # caller's process group, so a test run that is killed as a whole takes it along, and
    # no intermediate process is left over from the double fork.
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER \
      -u PULSE_SINK -u PULSE_SOURCE -u PULSE_COOKIE -u PULSE_CLIENTCONFIG \
      HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/runtime" \
      PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
      PULSE_CONFIG="$dir/daemon.conf" \
      pulseaudio --daemonize=no --use-pid-file=yes --exit-idle-time=-1 \
      --realtime=no --high-priority=no --system=no -n -F "$dir/default.pa" \
      --log-target=stderr --log-level=notice \
      </dev/null >"$dir/pulseaudio.log" 2>&1 &
    launched=$!
    echo "$launched" >"$dir/pid"

    # Stops the half-started daemon, shows its log and fails.
    abort() {
      kill -KILL "$launched" 2>/dev/null || true
      cat "$dir/pulseaudio.log" >&2 2>/dev/null || true
      fail "$1"
    }

    # Bounded wait until the daemon answers on its socket and the defaults are in place.
    answered=""
    for _ in $(seq 100); do
      # This shell never waits for its child, so an exited daemon shows up as a zombie.
      if ! kill -0 "$launched" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$launched/stat" 2>/dev/null)" = Z ]; then
        abort "pulseaudio exited during startup"
      fi
      if info=$(PULSE_SERVER=$server pactl info 2>/dev/null) &&
        grep -qx 'Default Sink: vsink' <<<"$info" &&
        grep -qx 'Default Source: vsink.monitor' <<<"$info"; then
        answered=yes
        break
      fi
      sleep 0.1
    done
    [ -n "$answered" ] || abort "pulseaudio at $server did not answer within 10 s"
    # A failing line of the startup script does not stop the daemon, it only logs an error.
    if grep -q '^E: ' "$dir/pulseaudio.log" 2>/dev/null ||
      ! PULSE_SERVER=$server pactl list short modules 2>/dev/null | grep -q module-loopback; then
      abort "pulseaudio at $server started without all of its modules"
    fi
    if [ -n "$owner" ]; then
      # Detached from the caller's output, so that a caller reading it is not kept waiting.
      (tail --pid="$owner" -f /dev/null; "$0" stop "$dir") </dev/null >/dev/null 2>&1 &
    fi
    echo "$server"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    dir=$(cd "$dir" && pwd)
    if pid=$(daemon_pid "$dir"); then
      kill -TERM "$pid" 2>/dev/null || true
      # Wait for the exit so that callers can rely on the daemon being gone.
      for _ in $(seq 50); do
        daemon_pid "$dir" >/dev/null || break
        sleep 0.1
      done
      if daemon_pid "$dir" >/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
      fi
    fi
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
