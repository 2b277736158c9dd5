#!/usr/bin/env python3
"""Independent reference for the blend-mode table in intimage_composite_test.cpp.

Python floats are IEEE doubles; single-precision steps are rounded with f32() after every
operation, which equals the correctly rounded float operation. Prints C++ table rows.
"""
import math
import struct

INV8 = 0.00392156862745098
INV16 = 1.5259021896696422e-05


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x, M):
    if math.isnan(x) or x <= 0:
        return 0
    return min(int(x), M)


def hsv_of(rgb, M):
    inv = INV8 if M == 255 else INV16
    r, g, b = (f32(v * inv) for v in rgb)
    mx, mn = max(r, g, b), min(r, g, b)
    d = f32(mx - mn)
    v = mx
    if d == 0:
        return 0.0, 0.0, v
    s = f32(d / mx)
    invd = f32(1.0 / d)
    rc = f32(f32(f32(f32(mx - r) * 60) * invd) + 180)
    gc = f32(f32(f32(f32(mx - g) * 60) * invd) + 180)
    bc = f32(f32(f32(f32(mx - b) * 60) * invd) + 180)
    if r == mx:
        h = f32(bc - gc)
    elif g == mx:
        h = f32(f32(rc + 120) - bc)
    else:
        h = f32(f32(gc + 240) - rc)
    if h < 0:
        h = f32(h + 360)
    if h >= 360:
        h = f32(h - 360)
    return h, s, v


def hue_of_colour(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    d = mx - mn
    if d == 0:
        return 0.0
    invd = 1.0 / d
    rc = (mx - r) * 60 * invd + 180
    gc = (mx - g) * 60 * invd + 180
    bc = (mx - b) * 60 * invd + 180
    if r == mx:
        h = bc - gc
    elif g == mx:
        h = rc + 120 - bc
    else:
        h = gc + 240 - rc
    if h < 0:
        h += 360
    if h >= 360:
        h -= 360
    return h


def hsv_to_rgb(h, s, v, M):
    h, s, v = f32(h), f32(s), f32(v)
    Mf = float(M)
    if s == 0:
        return [trunc(f32(v * Mf), M)] * 3
    if h < 0:
        h = f32(h + f32(f32(math.trunc(f32(h * f32(-0.0027777778))) * 360) + 360))
    if h >= 360:
        h = f32(h - f32(math.trunc(f32(h * f32(0.0027777778))) * 360))
    x = f32(h * f32(0.016666668))
    i = math.floor(x)
    f = f32(x - i)
    p = f32(f32(1 - s) * v)
    q = f32(f32(1 - f32(f * s)) * v)
    t = f32(f32(1 - f32(f32(1 - f) * s)) * v)
    rgb = {0: (v, t, p), 1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v)}.get(i, (v, p, q))
    return [trunc(f32(c * Mf), M) for c in rgb]


def formula(px, c, M, X):
    inv = INV8 if M == 255 else INV16
    Sa = c[3]
    Da = px[3] * inv
    A = Sa + Da - Sa * Da
    if A == 0:
        return [0, 0, 0, 0]
    out = []
    for k in range(3):
        Sc = Sa * c[k]
        Dc = (px[k] * inv) * Da
        out.append(trunc((X(Sa, Da, Sc, Dc) * M) * (1.0 / A), M))
    out.append(trunc(A * M, M))
    return out


def screen(Sa, Da, Sc, Dc):
    return Sc + Dc - Sc * Dc


def overlay(Sa, Da, Sc, Dc):
    if Da < 2 * Dc:
        return (Sa + 1) * Dc + (Da + 1) * Sc - 2 * Dc * Sc - Sa * Da
    return 2 * Sc * Dc + Sc * (1 - Da) + Dc * (1 - Sa)


def multiply(Sa, Da, Sc, Dc):
    return Sc * (1 - Da + Dc) + (1 - Sa) * Dc


def hardlight(Sa, Da, Sc, Dc):
    if Sa < 2 * Sc:
        return (Sa + 1) * Dc + (Da + 1) * Sc - Sa * Da - 2 * Sc * Dc
    return (1 - Da) * Sc + 2 * Sc * Dc + (1 - Sa) * Dc


def darken(Sa, Da, Sc, Dc):
    return min(Sa * Dc, Sc * Da) + (1 - Da) * Sc + (1 - Sa) * Dc


def lighten(Sa, Da, Sc, Dc):
    return max(Sa * Dc, Sc * Da) + (1 - Da) * Sc + (1 - Sa) * Dc


def blend_pixel(px, c, mode, M):
    """The dispatcher: px list of 4 ints, c list of 4 doubles."""
    inv = INV8 if M == 255 else INV16
    Sa = c[3]
    px = list(px)
    if mode in (1, 2, 3, 4, 5, 6, 7, 10) and Sa == 0:
        return px
    if mode == 1:
        return formula(px, c, M, screen)
    if mode == 2:
        return formula(px, c, M, overlay)
    if mode == 3:
        h, s, v = hsv_of(px[:3], M)
        cc = hsv_to_rgb(hue_of_colour(c[0], c[1], c[2]), s, v, M)
        return [trunc((1 - Sa) * px[k] + cc[k] * Sa, M) for k in range(3)] + [px[3]]
    if mode == 4:
        Da = px[3] * inv
        A2 = f32(min(max(Sa + Da, 0.0), 1.0))
        invA = f32(1.0 / A2)
        out = []
        for k in range(3):
            X = f32(min(max(Sa * c[k] + (px[k] * inv) * Da, 0.0), 1.0))
            out.append(trunc(f32(f32(X * M) * invA), M))
        return out + [trunc(f32(A2 * M), M)]
    if mode == 5:
        return formula(px, c, M, multiply)
    if mode == 6:
        m = blend_pixel(px, c, 5, M)
        n = blend_pixel(px, c, 1, M)
        out = []
        for i in range(4):
            t = px[i] * inv
            out.append(trunc((1 - t) * m[i] + t * n[i], M))
        return out
    if mode == 7:
        return formula(px, c, M, hardlight)
    if mode == 8:
        return formula(px, c, M, darken)
    if mode == 9:
        return formula(px, c, M, lighten)
    if mode == 10:
        return px[:3] + [trunc((1 - Sa) * px[3], M)]
    if mode == 11:
        if Sa == 0:
            return px[:3] + [0]
        return px[:3] + [trunc(((0.587 * c[1] + 0.299 * c[0]) + 0.114 * c[2]) * px[3] * Sa, M)]
    # normal kernel
    if Sa == 0:
        return px
    if Sa == 1:
        return [trunc(c[k] * M, M) for k in range(4)]
    Da = px[3] * inv
    A = Sa + Da - Sa * Da
    return [trunc((1.0 / A) * ((px[k] * Da) * (1 - Sa) + (Sa * c[k]) * M), M) for k in range(3)] + [trunc(A * M, M)]


def over_float(d, s, M):
    """Straight-alpha over in single precision (drawImage, mode 0, source 0 < alpha < M)."""
    k = f32(1.0 / M)
    if s[3] == 0:
        return list(d)
    if s[3] == M:
        return list(s)
    sA = f32(s[3] * k)
    dA = f32(d[3] * k)
    A = f32(f32(dA * f32(1 - sA)) + sA)
    invA = f32(1.0 / A)
    out = [int(f32(f32(f32(f32(d[c] * dA) * f32(1 - sA)) + f32(s[c] * sA)) * invA)) for c in range(3)]
    return out + [int(f32(M * A))]


def draw_same(d, s, mode, M):
    """drawImage of one RGBA pixel onto one RGBA pixel of the same depth."""
    inv = INV8 if M == 255 else INV16
    if mode == 0:
        return over_float(d, s, M)
    return blend_pixel(d, [v * inv for v in s], mode, M)


def get16(p, depth8):
    return [v * 257 for v in p] if depth8 else list(p)


def draw_converted(d, d_depth8, d_has_alpha, s, s_depth8, s_has_alpha, mode):
    """drawImage through the 16-bit accessors; pixels given as 4 samples (alpha ignored if absent)."""
    s16 = get16(s, s_depth8)
    if not s_has_alpha:
        s16[3] = 65535
    d16 = get16(d, d_depth8)
    if not d_has_alpha:
        d16[3] = 65535
    if mode != 0:
        kf = f32(1.0 / 65535)
        c = [f32(v * kf) for v in s16]
        r = blend_pixel(d16, c, mode, 65535)
    elif not s_has_alpha or s16[3] == 65535:
        r = s16
    elif s16[3] == 0:
        r = d16
    else:
        r = over_float(d16, s16, 65535)
    out = [v >> 8 for v in r] if d_depth8 else r
    if not d_has_alpha:
        out[3] = 255 if d_depth8 else 65535
    return out


PAIRS8 = [  # (source, destination)
    ((255, 0, 0, 128), (0, 0, 255, 255)),
    ((200, 100, 50, 255), (100, 150, 200, 128)),
    ((30, 200, 120, 77), (240, 60, 10, 200)),
    ((0, 0, 0, 0), (12, 34, 56, 0)),
    ((90, 90, 90, 180), (50, 100, 150, 0)),
    ((255, 255, 255, 255), (20, 200, 90, 255)),
]
PAIRS16 = [
    ((65535, 0, 0, 32896), (0, 0, 65535, 65535)),
    ((51400, 25700, 12850, 65535), (25700, 38550, 51400, 32896)),
    ((7777, 51234, 30303, 19999), (61234, 15000, 2570, 51111)),
    ((0, 0, 0, 0), (3084, 8738, 14392, 0)),
    ((23130, 23130, 23130, 46260), (12850, 25700, 38550, 0)),
]

if __name__ == '__main__':
    print('// 8-bit RGBA onto 8-bit RGBA')
    for s, d in PAIRS8:
        rows = [draw_same(d, s, m, 255) for m in range(12)]
        print('    {{%s}, {%s}, {%s}},' % (', '.join(map(str, s)), ', '.join(map(str, d)),
                                        ', '.join('{%s}' % ', '.join(map(str, r)) for r in rows)))
    print('// 16-bit RGBA onto 16-bit RGBA')
    for s, d in PAIRS16:
        rows = [draw_same(d, s, m, 65535) for m in range(12)]
        print('    {{%s}, {%s}, {%s}},' % (', '.join(map(str, s)), ', '.join(map(str, d)),
                                        ', '.join('{%s}' % ', '.join(map(str, r)) for r in rows)))
    print('// mixed: 8-bit RGBA source onto 16-bit RGBA destination')
    for s, d in PAIRS8[:3]:
        d16 = [max(v * 257 - 3, 0) for v in d]
        rows = [draw_converted(d16, False, True, s, True, True, m) for m in range(12)]
        print('    {{%s}, {%s}, {%s}},' % (', '.join(map(str, s)), ', '.join(map(str, d16)),
                                        ', '.join('{%s}' % ', '.join(map(str, r)) for r in rows)))
    print('// mixed: 8-bit RGB source onto 8-bit RGBA destination')
    for s, d in PAIRS8[1:4]:
        rows = [draw_converted(d, True, True, s, True, False, m) for m in range(12)]
        print('    {{%s}, {%s}, {%s}},' % (', '.join(map(str, s[:3] + (255,))), ', '.join(map(str, d)),
                                        ', '.join('{%s}' % ', '.join(map(str, r)) for r in rows)))
    print('// mixed: 16-bit RGBA source onto 8-bit RGB destination')
    for s, d in PAIRS16[:3]:
        d8 = [v >> 8 for v in d[:3]] + [255]
        rows = [draw_converted(d8, True, False, s, False, True, m) for m in range(12)]
        print('    {{%s}, {%s}, {%s}},' % (', '.join(map(str, s)), ', '.join(map(str, d8)),
                                        ', '.join('{%s}' % ', '.join(map(str, r)) for r in rows)))
