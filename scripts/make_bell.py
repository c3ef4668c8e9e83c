#!/usr/bin/env python3
"""Makes the bell Cuemora rings before each line to record or to speak: two quick strokes on a
glockenspiel, D6 then G6 (a rising fourth), 0.8 s long, written to
web/percussion glockenspiel3.wav as a 16-bit mono 48 kHz WAV file.

The sound is synthesised, so the program ships a bell of its own and anyone can change it here
and rerun the script. The output is the same bytes on every run: no randomness.

  make_bell.py [OUTPUT]   OUTPUT defaults to web/percussion glockenspiel3.wav in the repository.

The player reads only the canonical 44-byte WAV header with 16-bit or float PCM, which is what
Python's wave module writes.
"""

import argparse
import math
import os
import struct
import wave

RATE = 48000
LENGTH_S = 0.8
PEAK_DBFS = -6.0

# A struck bar's partials: ratio to the fundamental, amplitude relative to it, decay time
# constant relative to the fundamental's. The upper ones are weak and die away fast, so they
# give the metallic strike without making the bell shrill.
PARTIALS = (
    (1.0, 1.0, 1.0),
    (2.76, 0.22, 0.30),
    (5.40, 0.07, 0.12),
)

# The strokes: start (s), fundamental (Hz), loudness, decay time constant of the fundamental (s).
STROKES = (
    (0.000, 1174.66, 0.60, 0.10),  # D6, a light pick-up note
    (0.110, 1567.98, 1.00, 0.20),  # G6, the note that rings on
)

ATTACK_S = 0.003  # raised-cosine rise of each stroke: fast, but no click
FADE_S = 0.050  # raised-cosine fade to silence at the end
SILENT_TAIL_S = 0.005  # exact zeros after the fade


def synthesise():
    """Returns the bell as floating-point samples, not yet scaled."""
    count = int(round(LENGTH_S * RATE))
    samples = [0.0] * count
    for start, fundamental, loudness, decay in STROKES:
        first = int(round(start * RATE))
        for i in range(first, count):
            t = (i - first) / RATE
            value = 0.0
            for ratio, amplitude, decay_scale in PARTIALS:
                value += amplitude * math.exp(-t / (decay * decay_scale)) * math.sin(
                    2.0 * math.pi * fundamental * ratio * t
                )
            if t < ATTACK_S:
                value *= 0.5 - 0.5 * math.cos(math.pi * t / ATTACK_S)
            samples[i] += loudness * value

    fade_end = count - int(round(SILENT_TAIL_S * RATE))
    fade_start = fade_end - int(round(FADE_S * RATE))
    for i in range(fade_start, count):
        if i >= fade_end:
            samples[i] = 0.0
        else:
            samples[i] *= 0.5 + 0.5 * math.cos(math.pi * (i - fade_start) / (fade_end - fade_start))
    return samples


def to_pcm16(samples):
    """Scales the samples to the peak level and packs them as little-endian 16-bit integers."""
    peak = max(abs(s) for s in samples)
    scale = 32767.0 * 10.0 ** (PEAK_DBFS / 20.0) / peak
    return struct.pack("<%dh" % len(samples), *(int(round(s * scale)) for s in samples))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Writes Cuemora's bell as a WAV file.")
    parser.add_argument(
        "output",
        nargs="?",
        default=os.path.join(root, "web", "percussion glockenspiel3.wav"),
        help="the WAV file to write (default: web/percussion glockenspiel3.wav)",
    )
    arguments = parser.parse_args()

    with wave.open(arguments.output, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(to_pcm16(synthesise()))


if __name__ == "__main__":
    main()
