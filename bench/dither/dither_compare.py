#!/usr/bin/python3
"""Dorneo's dither shapes against sox's, on the measure of 16-bit delivery: 10 s of a
-60 dBFS 1 kHz sine at 44.1 kHz requantised to 16 bits, its error (output less input)
weighted by ITU-R 468 and summed over the spectrum, against each program's own flat TPDF.

Dorneo runs through dorneo-render (the plug-in's processor, default settings); its error is
taken against the same render without dither, as float. sox takes the same sine from a
32-bit file. Run through bench/dither/run.sh, which installs what this needs.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from design_dither_shapes import weighting_468  # noqa: E402

RATE = 44100
SECONDS = 10
LEVEL_DBFS = -60
TONE = 1000
SEGMENT = 8192

DORNEO = (("Flat", "flat"), ("Gentle", "gentle"), ("Strong", "strong"))
SOX = (("TPDF", []), ("lipshitz", ["-f", "lipshitz"]), ("modified-e-weighted", ["-f", "modified-e-weighted"]),
       ("shibata (-s)", ["-s"]), ("gesemann", ["-f", "gesemann"]), ("low-shibata", ["-f", "low-shibata"]),
       ("high-shibata", ["-f", "high-shibata"]))
GOALS = {"Strong": (-8.0, None), "Gentle": (-4.0, 10.0)}


def write_sine(path):
    n = RATE * SECONDS
    x = 10 ** (LEVEL_DBFS / 20) * np.sin(2 * np.pi * TONE * np.arange(n) / RATE)
    ints = np.round(x * 2**31).astype("<i4")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(4)
        w.setframerate(RATE)
        w.writeframes(ints.tobytes())
    return ints / 2**31


def read_wav(path):
    """Mono PCM 16/24/32 or float 32 WAV (plain or extensible) as floats in [-1, 1)."""
    data = open(path, "rb").read()
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, bits)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    code, channels, bits = fmt
    if code == 3:
        x = np.frombuffer(samples, "<f4").astype(float)
    elif bits == 24:
        b = np.frombuffer(samples, np.uint8).reshape(-1, 3).astype(np.int32)
        x = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8) / 2.0**23
    else:
        x = np.frombuffer(samples, f"<i{bits // 8}") / 2.0 ** (bits - 1)
    return x.reshape(-1, channels)[:, 0]


def spectrum(error):
    """Welch's average of Hann-windowed periodograms: bin frequencies and power per bin."""
    window = np.hanning(SEGMENT)
    hops = range(0, len(error) - SEGMENT + 1, SEGMENT // 2)
    power = np.mean([np.abs(np.fft.rfft(error[i:i + SEGMENT] * window)) ** 2 for i in hops], axis=0)
    power /= np.sum(window**2) * (SEGMENT / 2)  # a sum over bins is then the error's power
    return np.fft.rfftfreq(SEGMENT, 1 / RATE), power


def powers(error):
    f, p = spectrum(error)
    return np.sum(p * weighting_468(f) ** 2), np.sum(p)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True, help="dorneo-render")
    parser.add_argument("--plot", help="where to draw the three noise spectra (PNG)")
    args = parser.parse_args()

    rows, errors = [], {}
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "sine.wav")
        x = write_sine(source)

        dry = os.path.join(tmp, "dorneo-dry.wav")
        run(args.render, source, dry, "--bits", "32f", "--dither", "off", "-q", "--force")
        reference = read_wav(dry)
        for name, shape in DORNEO:
            out = os.path.join(tmp, f"dorneo-{shape}.wav")
            run(args.render, source, out, "--bits", "16", "--dither", "16", "--dither-shape", shape, "-q", "--force")
            errors[name] = read_wav(out) - reference
            rows.append(("Dorneo", name, powers(errors[name])))

        for name, options in SOX:
            out = os.path.join(tmp, f"sox-{len(rows)}.wav")
            run("sox", "-q", source, "-b", "16", out, "dither", *options)
            rows.append(("sox", name, powers(read_wav(out) - x)))

    flat = {"Dorneo": rows[0][2], "sox": rows[len(DORNEO)][2]}
    print(f"{SECONDS} s of a {LEVEL_DBFS} dBFS {TONE} Hz sine at {RATE} Hz to 16 bits: the error, against the "
          "program's own flat TPDF")
    print(f"{'':29}{'468-weighted':>14}{'unweighted':>12}")
    failed = []
    results = {}
    for program, name, (weighted, plain) in rows:
        w = 10 * np.log10(weighted / flat[program][0])
        u = 10 * np.log10(plain / flat[program][1])
        print(f"{program + ' ' + name:29}{w:+11.1f} dB{u:+9.1f} dB")
        if program == "Dorneo":
            results[name] = (w, u)
    for name, (most, plainMost) in GOALS.items():
        w, u = results[name]
        if w > most or (plainMost is not None and u > plainMost):
            failed.append(name)
    unit = 1 / 32768
    print(f"flat TPDF, unweighted: Dorneo {10 * np.log10(flat['Dorneo'][1] / unit**2):+.2f} dB, "
          f"sox {10 * np.log10(flat['sox'][1] / unit**2):+.2f} dB against one 16-bit step squared "
          "(a quarter step squared is -6.02)")

    if args.plot:
        plot(errors, args.plot)
    if failed:
        print("goal missed: " + ", ".join(failed) + " (Strong 8 dB quieter; Gentle 4 dB with at most 10 dB more noise)")
        return 1
    print("goals met: Strong at least 8 dB quieter to the ear than flat TPDF, Gentle at least 4 dB "
          "with at most 10 dB more unweighted noise")
    return 0


def plot(errors, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(8, 4.2), dpi=100)
    colours = {"Flat": "#888888", "Gentle": "#d9822b", "Strong": "#b5462f"}
    for name, error in errors.items():
        f, p = spectrum(error)
        ax.semilogx(f[1:], 10 * np.log10(p[1:] / (RATE / SEGMENT)), color=colours[name], lw=1.2, label=name)
    f = np.logspace(np.log10(20), np.log10(RATE / 2), 400)
    # Through flat TPDF's level at 1 kHz, where the weighting is 0 dB.
    ref = 10 * np.log10(errors["Flat"].var() / (RATE / 2))
    ax.semilogx(f, ref - 20 * np.log10(weighting_468(f)), "k--", lw=0.8,
                label="ITU-R 468, inverted (where noise is least heard)")
    ax.set_xlim(20, RATE / 2)
    ax.set_xlabel("Hz")
    ax.set_ylabel("noise density, dB re full scale per Hz")
    ax.set_title("Dorneo's dither to 16 bits at 44.1 kHz: noise spectra of the three shapes")
    ax.grid(True, which="both", alpha=0.25)
    ax.legend(loc="lower left", fontsize=8)
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path)
    print("plot: " + path)


if __name__ == "__main__":
    sys.exit(main())
