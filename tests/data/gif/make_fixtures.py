#!/usr/bin/env python3
"""Writes the hand-made GIF fixtures of the reader tests.

The image data is coded with literal LZW codes only (a clear code before the table would widen
the codes), so every byte can be followed by hand and no GIF encoder is involved.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

RGBW = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]


def lzw_literal(indices, code_size):
    clear = 1 << code_size
    width = code_size + 1
    per_clear = clear - 2
    codes = []
    for i, v in enumerate(indices):
        if i % per_clear == 0:
            codes.append(clear)
        codes.append(v)
    if not indices:
        codes.append(clear)
    codes.append(clear + 1)
    bits = 0
    nbits = 0
    out = bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    data = bytearray([code_size])
    for k in range(0, len(out), 255):
        chunk = out[k:k + 255]
        data.append(len(chunk))
        data += chunk
    data.append(0)
    return bytes(data)


def table(colors, entries):
    t = bytearray()
    for i in range(entries):
        t += bytes(colors[i] if i < len(colors) else (0, 0, 0))
    return bytes(t)


def gce(disposal=0, delay=0, transparent=None, user_input=False):
    flags = (disposal << 2) | (2 if user_input else 0) | (1 if transparent is not None else 0)
    return b'\x21\xF9\x04' + bytes([flags]) + struct.pack('<H', delay) + \
        bytes([transparent or 0]) + b'\x00'


def frame(left, top, w, h, indices, code_size=2, local=None, interlaced=False):
    flags = 0x40 if interlaced else 0
    body = b''
    if local is not None:
        colors, bits = local
        flags |= 0x80 | (bits - 1)
        body = table(colors, 1 << bits)
    return b'\x2C' + struct.pack('<HHHH', left, top, w, h) + bytes([flags]) + body + \
        lzw_literal(indices, code_size)


def gif(w, h, blocks, colors=RGBW, bits=2, background=0, version=b'GIF89a', trailer=True):
    head = version + struct.pack('<HH', w, h)
    if colors is None:
        head += bytes([0, background, 0])
    else:
        head += bytes([0x80 | 0x70 | (bits - 1), background, 0]) + table(colors, 1 << bits)
    return head + b''.join(blocks) + (b';' if trailer else b'')


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def main():
    # Disposal 1 keeps each frame; a transparent index lets the frame below show through.
    write('disposal1.gif', gif(4, 4, [
        gce(1, 5), frame(0, 0, 4, 4, [1] * 16),
        gce(1, 5, transparent=3), frame(1, 1, 2, 2, [2, 3, 3, 2]),
        gce(0, 5), frame(0, 0, 1, 1, [3]),
    ]))
    # Disposal 2: cleared to transparent with a transparent index, else to the background colour.
    write('disposal2.gif', gif(4, 4, [
        gce(1, 5), frame(0, 0, 4, 4, [1] * 16),
        gce(2, 5, transparent=3), frame(1, 1, 2, 2, [2] * 4),
        gce(2, 5), frame(3, 3, 1, 1, [3]),
        gce(0, 5), frame(0, 0, 1, 1, [3]),
    ], background=2))
    # Disposal 3 on the first frame clears the screen; later it restores the saved canvas.
    write('disposal3.gif', gif(4, 4, [
        gce(3, 5, transparent=3), frame(0, 0, 4, 4, [1] * 16),
        gce(1, 5), frame(0, 0, 2, 2, [3] * 4),
        gce(3, 5), frame(2, 2, 2, 2, [2] * 4),
        gce(0, 5), frame(3, 0, 1, 1, [1]),
    ], background=2))
    # Interlaced 1 x 10: stream row k holds index k.
    ramp = [(i * 16, 255 - i * 16, i) for i in range(16)]
    write('interlaced.gif', gif(1, 10, [
        frame(0, 0, 1, 10, list(range(10)), code_size=4, interlaced=True),
    ], colors=ramp, bits=4))
    # Sub-frames at offsets, without any graphics control block.
    write('offset.gif', gif(5, 4, [
        frame(1, 1, 3, 2, [1, 2, 3, 3, 2, 1]),
        frame(3, 2, 2, 2, [2, 2, 2, 2]),
    ]))
    # A GIF87a still whose only palette is local.
    write('still87a.gif', gif(2, 2, [
        frame(0, 0, 2, 2, [0, 1, 2, 3], local=(RGBW, 2)),
    ], colors=None, version=b'GIF87a'))
    ten = [b for i in range(10) for b in (gce(1, 10), frame(0, 0, 2, 2, [i % 4] * 4))]
    write('ten_frames.gif', gif(2, 2, ten))
    write('user_input.gif', gif(2, 2, [gce(1, 7, user_input=True), frame(0, 0, 2, 2, [1] * 4)]))
    # 4 x 3 frames of one colour each, red 0, 20, ..., 180: 10 frames of 0.25 s and of 0.05 s,
    # and 2 frames.
    reds = [(i * 20, 0, 0) for i in range(10)]
    for name, count, delay in (('ramp_slow.gif', 10, 25), ('ramp_fast.gif', 10, 5),
                               ('ramp_two.gif', 2, 10)):
        write(name, gif(4, 3, [b for i in range(count)
                               for b in (gce(1, delay), frame(0, 0, 4, 3, [i] * 12, code_size=4))],
                        colors=reds, bits=4))
    # Four frames; the file ends in the middle of the third frame's image data.
    four = gif(2, 2, [b for i in range(4) for b in (gce(1, 10), frame(0, 0, 2, 2, [i] * 4))])
    third = four.index(b'\x2C', four.index(b'\x2C', four.index(b'\x2C') + 1) + 1)
    write('cut_in_frame3.gif', four[:third + 10 + 4])
    write('no_trailer.gif', gif(2, 2, [frame(0, 0, 2, 2, [i] * 4) for i in range(3)],
                                trailer=False))
    # A rectangle reaching past the screen, drawn and then cleared by disposal 2.
    write('past_screen.gif', gif(4, 4, [
        gce(1, 5), frame(0, 0, 4, 4, [1] * 16),
        gce(2, 5), frame(2, 2, 4, 4, [3] * 16),
        gce(0, 5), frame(0, 0, 1, 1, [2]),
    ], background=2))
    # Indices outside the 4-entry palette (code size 3 allows 0..7), a transparent index and a
    # background index outside it too.
    write('bad_indices.gif', gif(4, 1, [
        gce(1, 5, transparent=9), frame(0, 0, 4, 1, [1, 5, 7, 2], code_size=3),
        gce(2, 5), frame(0, 0, 2, 1, [6, 3], code_size=3),
        gce(0, 5), frame(3, 0, 1, 1, [3]),
    ], background=200))
    # A 65535 x 65535 screen: two canvases of 16 GiB each.
    write('huge_screen.gif', gif(65535, 65535, [frame(0, 0, 1, 1, [1])]))
    # Files that cost far more composing than they hold: a 16384 x 16384 screen from a few bytes,
    # and 300 one-pixel frames on an 8192 x 8192 screen (each a whole screen to compose).
    write('tiny_big_screen.gif', gif(16384, 16384, [frame(0, 0, 1, 1, [1])]))
    write('many_empty_frames.gif', gif(8192, 8192, [frame(0, 0, 1, 1, [1])] * 300))
    # A sane screen with a 65535 x 65535 frame after a good one.
    write('huge_frame.gif', gif(2, 2, [frame(0, 0, 1, 1, [1]),
                                       frame(0, 0, 65535, 65535, [1])]))


if __name__ == '__main__':
    main()
