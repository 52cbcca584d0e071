#!/usr/bin/env python3
"""Designs the 512-tap prototype of the 32-band cosine-modulated filterbank
and writes prototype_table.inc beside this script (run it from anywhere).

Procedure (pure Python, deterministic):
1. h[n] = w[n] * sin(wc (n - 256)) / (pi (n - 256)), n = 1..511, h[0] = 0,
   with w the Kaiser window of shape beta over n = 0..512.
2. For a given beta, wc is found by bisection so that |H(pi/64)| equals
   |H(0)| / sqrt(2) (the bands cross at half power).
3. beta is chosen on a grid 4.00, 4.25, ..., 14.00 so that the taps at
   every 32nd position from the centre, relative to the centre tap, best
   fit the reference shape REFERENCE below (squared differences, each
   weighted by 1 / (reference + 0.01)): the decoders that read our streams
   synthesise with a window of that shape, and a prototype that matches it
   leaves little uncancelled aliasing between their bands and ours.
   The script prints the power-complementarity error
   max | |H(w)|^2 + |H(pi/32 - w)|^2 - 1 | over 0..pi/32 and the stopband
   power for w >= pi/32 + pi/256 (relative to |H(0)|^2) of the result.
4. h is scaled so that sum h = 2 (a tone at a band's centre keeps its
   amplitude in that band) and written in window form,
   C[n] = h[n] * (-1)^floor(n / 64), so that C[0] = 0 and
   C[512 - n] = -C[n] (n not a multiple of 64) or C[n] (multiples of 64).
"""
import math
import os

N = 512
CENTRE = 256
# |tap| at centre - 32 j, j = 0..7, in units of 2^-21.
REFERENCE = [75038, 37489, 6574, 5153, 2037, 459, 213, 29]


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while term > 1e-17 * total:
        term *= (x / (2.0 * k)) ** 2
        total += term
        k += 1
    return total


def prototype(beta, wc):
    norm = bessel_i0(beta)
    h = [0.0] * N
    for n in range(1, N):
        r = (n - CENTRE) / CENTRE
        w = bessel_i0(beta * math.sqrt(max(0.0, 1.0 - r * r))) / norm
        d = n - CENTRE
        h[n] = w * (wc / math.pi if d == 0 else math.sin(wc * d) / (math.pi * d))
    return h


def response(h, w):
    # h is symmetric about CENTRE: H(w) = e^{-jw256} * real sum.
    return h[CENTRE] + 2.0 * sum(h[CENTRE + d] * math.cos(w * d) for d in range(1, CENTRE))


def design(beta):
    lo, hi = 0.5 * math.pi / 64, 1.5 * math.pi / 64
    for _ in range(40):
        wc = 0.5 * (lo + hi)
        h = prototype(beta, wc)
        ratio = response(h, math.pi / 64) / response(h, 0.0)
        if ratio < math.sqrt(0.5):
            lo = wc
        else:
            hi = wc
    return prototype(beta, 0.5 * (lo + hi))


def error(h):
    h0 = response(h, 0.0) ** 2
    worst = 0.0
    for i in range(41):
        w = (math.pi / 32) * i / 40
        pc = (response(h, w) ** 2 + response(h, math.pi / 32 - w) ** 2) / h0
        worst = max(worst, abs(pc - 1.0))
    for i in range(121):
        w = math.pi / 32 + math.pi / 256 + (math.pi - math.pi / 32 - math.pi / 256) * i / 120
        worst = max(worst, response(h, w) ** 2 / h0)
    return worst


def shape_error(h):
    total = 0.0
    for j in range(1, 8):
        ref = REFERENCE[j] / REFERENCE[0]
        total += (abs(h[CENTRE - 32 * j]) / h[CENTRE] - ref) ** 2 / (ref + 0.01)
    return total


def main():
    best = None
    for i in range(41):
        beta = 4.0 + 0.25 * i
        h = design(beta)
        fit = shape_error(h)
        if best is None or fit < best[0]:
            best = (fit, beta, h)
    fit, beta, h = best
    e = error(h)
    scale = 2.0 / sum(h)
    c = [h[n] * scale * (-1 if (n // 64) % 2 else 1) for n in range(N)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "prototype_table.inc")
    with open(out, "w") as f:
        f.write("// Written by make_prototype.py (Kaiser beta %.2f, shape misfit %.3g, worst relative error %.3g).\n" % (beta, fit, e))
        f.write("// Window form C[0..511] of the 32-band prototype; do not edit.\n")
        for n in range(0, N, 4):
            f.write("    " + " ".join("%.17g," % v for v in c[n:n + 4]) + "\n")
    print("beta %.2f misfit %.3g error %.3g centre %.0f -> %s" % (beta, fit, e, c[CENTRE] * 2 ** 21, out))


if __name__ == "__main__":
    main()
