#!/usr/bin/env python3
"""The strongest frequency and the RMS level of the left channel of raw 16-bit stereo PCM.

usage: tone_peak.py FILE RATE

Prints "<peak in Hz> <RMS of full scale>". The peak is the largest bin of a Hann-windowed
real FFT, refined by a parabola through the log magnitudes of it and its two neighbours, so
a recording of a second resolves a steady tone well inside 1 Hz. client_peers.py uses
peak_and_rms too.
"""

import sys

import numpy as np


def peak_and_rms(samples, rate):
    """(strongest frequency in Hz, RMS) of samples in full-scale units: the largest bin of a
    Hann-windowed real FFT, refined by a parabola through the log magnitudes around it."""
    if len(samples) < 16:
        return 0.0, 0.0
    rms = float(np.sqrt(np.mean(samples * samples)))
    if rms == 0.0:
        return 0.0, rms
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    # Bin 0 is the DC offset, not a tone.
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1 : k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2.0 * b + c)
    return (k + offset) * rate / len(samples), rms


def main():
    path, rate = sys.argv[1], int(sys.argv[2])
    frames = np.fromfile(path, dtype="<i2").reshape(-1, 2)
    peak, rms = peak_and_rms(frames[:, 0].astype(np.float64) / 32768.0, rate)
    print(f"{peak:.3f} {rms:.9f}")


if __name__ == "__main__":
    main()
