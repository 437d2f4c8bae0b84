#!/usr/bin/env python3
"""The strongest frequency and the RMS level of the left channel of raw 16-bit stereo PCM.

usage: tone_peak.py FILE RATE

Prints "<peak in Hz> <RMS of full scale>". The peak is the largest bin of a Hann-windowed
real FFT, refined by a parabola through the log magnitudes of it and its two neighbours, so
a recording of a second resolves a steady tone well inside 1 Hz.
"""

import sys

import numpy as np


def main():
    path, rate = sys.argv[1], int(sys.argv[2])
    frames = np.fromfile(path, dtype="<i2").reshape(-1, 2)
    left = frames[:, 0].astype(np.float64) / 32768.0
    rms = float(np.sqrt(np.mean(left * left))) if len(left) else 0.0
    if rms == 0.0:
        print(f"0 {rms:.9f}")
        return
    spectrum = np.abs(np.fft.rfft(left * np.hanning(len(left))))
    # Bin 0 is the DC offset, not a tone.
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1 : k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2.0 * b + c)
    peak = (k + offset) * rate / len(left)
    print(f"{peak:.3f} {rms:.9f}")


if __name__ == "__main__":
    main()
