#!/usr/bin/env python3
"""Draws the Windows program's icon: a padlock on a night-blue rounded square, at 16, 32 and 48
pixels, 32-bit with alpha, written as one .ico file (the program's first icon resource).

Usage: make_sfx_icon.py OUTPUT.ico
Deterministic: the same file on every run.
"""
import struct
import sys

SAMPLES = 4  # per axis, for smooth edges


def rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shape(u, v):
    """Colour (r, g, b) or None at unit coordinates u, v (0..1, v down)."""
    if not rounded(u, v, 0.03, 0.03, 0.97, 0.97, 0.18):
        return None
    colour = (16 + int(40 * v), 52 + int(60 * v), 110 + int(30 * v))
    # shackle: a ring above the body
    d = ((u - 0.5) ** 2 + ((v - 0.42) / 1.1) ** 2) ** 0.5
    if 0.15 <= d <= 0.23 and v <= 0.46:
        colour = (225, 230, 238)
    # body
    if rounded(u, v, 0.24, 0.44, 0.76, 0.84, 0.06):
        colour = (242, 196, 64)
        # keyhole
        if ((u - 0.5) ** 2 + (v - 0.58) ** 2) ** 0.5 <= 0.055 or (
                abs(u - 0.5) <= 0.025 and 0.58 <= v <= 0.72):
            colour = (60, 40, 10)
    return colour


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shape((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            alpha = hits * 255 // (SAMPLES * SAMPLES)
            rgb = [a // hits for a in acc] if hits else [0, 0, 0]
            row += bytes((rgb[2], rgb[1], rgb[0], alpha))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # all shown: alpha decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + pixels + mask


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
