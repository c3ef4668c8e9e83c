#!/usr/bin/env bash
# The audio figures beside the sox command doing the same work on the same files: the
# 10-second line converted for playback (16 kHz mono 16-bit to 48 kHz stereo float) and an
# hour of speech compressed to IMA ADPCM and back to 16-bit PCM. audio_bench makes the
# files (looped espeak-ng speech with room noise) in a temporary folder and then times its
# own figures on them, the capture buffer's included. Every short figure, ours and sox's,
# is the median of several runs. Builds nothing: scripts/bench.sh builds audio_bench.
#
#   bench/audio_sox.sh [BUILD_DIR]      (default: build/release)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
bench=$build/bench/audio_bench
[ -x "$bench" ] || { echo "no program at $bench (build audio_bench first)" >&2; exit 1; }
command -v sox >/dev/null 2>&1 || { echo "sox is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

readonly kLineRuns=9
readonly kHourRuns=3
readonly kRepetitions=5
readonly kCaptureGoalUs=300
readonly kPrepareGoalMs=5

work=$(mktemp -d "${TMPDIR:-/tmp}/cuemora-audio.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

"$bench" --make_audio_inputs="$work"
line=$work/line-10s.wav
hour=$work/speech-1h.wav

# The median wall time of `runs` runs of a command, in milliseconds with one decimal; the
# command's output is dropped. Every run includes the start of the process, as a user's does.
median_ms() {
  local runs=$1 start end
  shift
  local times=()
  for _ in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v middle=$((runs / 2 + 1)) 'NR == middle { printf "%.1f", $1 / 1000 }'
}

# The start of the program and an empty run, which every sox figure includes.
sox_startup=$(median_ms "$kLineRuns" sox -n -r 16000 -c 1 -b 16 -e signed-integer -t raw /dev/null trim 0 0)
sox_prepare=$(median_ms "$kLineRuns" sox "$line" -r 48000 -c 2 -e floating-point -b 32 "$work/line-48k.wav")
sox_compress=$(median_ms "$kHourRuns" sox "$hour" -e ima-adpcm "$work/hour-ima.wav")
sox_decompress=$(median_ms "$kHourRuns" sox "$work/hour-ima.wav" -e signed-integer -b 16 "$work/hour-back.wav")
rm -f "$work/line-48k.wav" "$work/hour-ima.wav" "$work/hour-back.wav"

# Other work on the machine shows in the short figures, so they are the median of
# several repetitions; the hour's figures are long enough to stand alone.
"$bench" --audio_inputs="$work" --benchmark_filter='^(CaptureBuffer|CaptureLibrariesAlone/all|PrepareLine/real_time)$' \
  --benchmark_repetitions="$kRepetitions" --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/short.json"
"$bench" --audio_inputs="$work" --benchmark_filter='^(CompressHour|DecompressHour)/' --benchmark_format=json >"$work/hour.json"

# One figure of the benchmark runs: the real time in the given unit (us or ms), or a
# counter, with one decimal or the given number of them; the median where there were
# repetitions.
figure() {
  python3 - "$work/short.json" "$work/hour.json" "$@" <<'EOF'
import json, sys
paths, (name, field), decimals = sys.argv[1:3], sys.argv[3:5], int(sys.argv[5]) if len(sys.argv) > 5 else 1
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for path in paths:
    for run in json.load(open(path))["benchmarks"]:
        if run["run_name"].split("/iterations")[0].split("/real_time")[0] != name:
            continue
        if "error_message" in run:
            sys.exit(f"{name}: {run['error_message']}")
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        value = run["real_time"] * scale[run["time_unit"]] / scale[field] if field in scale else run[field]
        print(f"{value:.{decimals}f}")
        sys.exit(0)
sys.exit(f"no figure for {name}")
EOF
}

# "met" or "NOT met" for a figure against its goal.
verdict() {
  awk -v value="$1" -v goal="$2" 'BEGIN { print (value < goal) ? "met" : "NOT met" }'
}

capture_us=$(figure CaptureBuffer us_per_buffer)
capture_pct=$(figure CaptureBuffer core_pct 2)
libraries_us=$(figure CaptureLibrariesAlone/all us)
prepare_ms=$(figure PrepareLine ms)
compress_ms=$(figure CompressHour ms)
decompress_ms=$(figure DecompressHour ms)

echo "capture 60 ms buffer: cuemora $capture_us µs = $capture_pct % of a core" \
  "(goal < $kCaptureGoalUs µs, $(verdict "$capture_us" "$kCaptureGoalUs")), libsoxr + WebRTC VAD + speexdsp alone $libraries_us µs"
echo "prepare 10 s line: cuemora $prepare_ms ms (goal < $kPrepareGoalMs ms, $(verdict "$prepare_ms" "$kPrepareGoalMs")), sox $sox_prepare ms" \
  "(of which $sox_startup ms an empty sox run)"
echo "compress 1 h of speech: cuemora $compress_ms ms (no goal; written with fsync), sox to IMA ADPCM $sox_compress ms"
echo "decompress 1 h of speech: cuemora $decompress_ms ms (no goal; written with fsync), sox back to 16-bit PCM $sox_decompress ms"
