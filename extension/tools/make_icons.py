#!/usr/bin/env python3
"""Draws the toolbar icons into extension/icons/: icon-<size>.png, a white
bookmark ribbon on a rounded square, and saved-<size>.png, the icon of a
page that is saved: an amber star on a darker square, which stands out
from the plain icon at 16 px and has a contrast of 5:1 within itself. Only
the standard library: each pixel is sampled 4x4 times for smooth edges, and
the PNG is written by hand.

    python3 extension/tools/make_icons.py
"""
import math
import os
import struct
import zlib

SIZES = (16, 32, 48, 128)
BACKGROUND = (38, 110, 84)
RIBBON = (255, 255, 255)
SAVED_BACKGROUND = (24, 72, 55)
STAR = (255, 200, 61)
SAMPLES = 4


def inside_square(x, y):
    """The rounded square filling the icon, corners of radius 0.22."""
    r = 0.22
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_ribbon(x, y):
    """A ribbon with a notch cut into its lower end."""
    left, right, top, bottom, notch = 0.30, 0.70, 0.18, 0.84, 0.64
    if not (left <= x <= right and top <= y <= bottom):
        return False
    # Below the notch's apex the ribbon keeps only the two tails.
    middle = (left + right) / 2
    depth = (y - notch) / (bottom - notch)
    return y < notch or abs(x - middle) >= depth * (right - left) / 2


def star_points():
    """The ten corners of a five-pointed star centred in the icon."""
    points = []
    for i in range(10):
        radius = 0.40 if i % 2 == 0 else 0.17
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((0.5 + radius * math.cos(angle), 0.53 + radius * math.sin(angle)))
    return points


STAR_POINTS = star_points()


def inside_star(x, y):
    """Even-odd test against the star's outline."""
    inside = False
    n = len(STAR_POINTS)
    for i in range(n):
        (x1, y1), (x2, y2) = STAR_POINTS[i], STAR_POINTS[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def pixel(size, px, py, shape=None, background=BACKGROUND, ink=RIBBON):
    """The colour and coverage of one pixel, averaged over its samples."""
    shape = shape or inside_ribbon
    square = ribbon = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_square(x, y):
                square += 1
                if shape(x, y):
                    ribbon += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    share = ribbon / square
    rgb = tuple(round(b * (1 - share) + f * share) for b, f in zip(background, ink))
    return rgb + (round(255 * square / total),)


def png(size, **look):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(size, x, y, **look)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(folder, exist_ok=True)
    for size in SIZES:
        with open(os.path.join(folder, f"icon-{size}.png"), "wb") as out:
            out.write(png(size))
        with open(os.path.join(folder, f"saved-{size}.png"), "wb") as out:
            out.write(png(size, shape=inside_star, background=SAVED_BACKGROUND, ink=STAR))


if __name__ == "__main__":
    main()
