#!/usr/bin/env python3
"""Draws the picture beside the password box of the Windows program: a padlock over a night-blue
gradient with a falcon's wing sweep, written as a 90 x 228, 8-bit palette BMP (resource SFX_1).

Usage: make_sfx_bitmap.py OUTPUT.bmp
Deterministic: the same file on every run.
"""
import math
import struct
import sys

WIDTH, HEIGHT = 90, 228
SAMPLES = 4  # per axis, for smooth edges


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def background(x, y):
    top, bottom = (10, 26, 66), (18, 104, 120)
    c = mix(top, bottom, y / HEIGHT)
    # a soft glow behind the lock
    d = math.hypot(x - 45, y - 120) / 70.0
    return mix((70, 150, 190), c, d)


def in_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(x, y):
    """The colour of one sample point."""
    c = background(x, y)
    # wing sweeps: three arcs across the top, like feathers in a stoop
    for i, (radius, alpha) in enumerate(((95, 0.35), (80, 0.25), (65, 0.18))):
        d = math.hypot(x - 110, y + 20)
        if abs(d - radius) < 2.2 - i * 0.4 and y < 90:
            c = mix(c, (200, 230, 240), alpha)
    # shackle: a thick arc above the body
    sx, sy, r_out, r_in = 45.0, 112.0, 22.0, 15.0
    d = math.hypot(x - sx, y - sy)
    if r_in <= d <= r_out and y <= sy:
        c = mix((150, 160, 175), (235, 240, 245), (x - (sx - r_out)) / (2 * r_out))
    if (sx - r_out <= x <= sx - r_in or sx + r_in <= x <= sx + r_out) and sy < y < 122:
        c = mix((150, 160, 175), (235, 240, 245), (x - (sx - r_out)) / (2 * r_out))
    # body
    if in_rounded_rect(x, y, 17, 118, 73, 168, 6):
        c = mix((250, 205, 90), (180, 120, 30), (y - 118) / 50 + (x - 17) / 160)
        if in_rounded_rect(x, y, 20, 121, 70, 124, 1.5):
            c = mix(c, (255, 240, 190), 0.6)
        # keyhole
        if math.hypot(x - 45, y - 137) <= 5.5 or (42.5 <= x <= 47.5 and 137 <= y <= 153):
            c = (40, 28, 10)
    # stars
    for (px, py, r) in ((14, 20, 1.3), (70, 34, 1.0), (30, 58, 0.9), (80, 80, 1.2), (9, 96, 0.8)):
        if math.hypot(x - px, y - py) <= r:
            c = (240, 245, 255)
    # a line of small squares at the foot, a cipher text strip
    if 190 <= y <= 196:
        cell = int(x // 9)
        if 6 <= (x % 9) or cell % 3 == 1:
            pass
        elif (cell * 7 + 3) % 5 != 0:
            c = mix(c, (160, 220, 210), 0.55)
    return c


def render():
    pixels = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)
                    for i in range(3):
                        acc[i] += c[i]
            n = SAMPLES * SAMPLES
            row.append(tuple(int(round(v / n)) for v in acc))
        pixels.append(row)
    return pixels


def quantise(pixels):
    """Popularity palette over 5-bit channels, then nearest entry for each pixel."""
    counts = {}
    for row in pixels:
        for c in row:
            key = (c[0] >> 3, c[1] >> 3, c[2] >> 3)
            counts[key] = counts.get(key, 0) + 1
    keys = sorted(counts, key=lambda k: (-counts[k], k))[:256]
    palette = [((k[0] << 3) | 4, (k[1] << 3) | 4, (k[2] << 3) | 4) for k in keys]
    while len(palette) < 256:
        palette.append((0, 0, 0))
    cache = {}
    indices = []
    for row in pixels:
        out = []
        for c in row:
            if c not in cache:
                cache[c] = min(range(len(keys)),
                               key=lambda i: sum((palette[i][j] - c[j]) ** 2 for j in range(3)))
            out.append(cache[c])
        indices.append(out)
    return palette, indices


def write_bmp(path, palette, indices):
    stride = (WIDTH + 3) & ~3
    image = bytearray()
    for row in reversed(indices):  # bottom-up
        image += bytes(row) + bytes(stride - WIDTH)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(image), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + colours + image)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sfx_bitmap.py OUTPUT.bmp")
    palette, indices = quantise(render())
    write_bmp(sys.argv[1], palette, indices)


if __name__ == "__main__":
    main()
