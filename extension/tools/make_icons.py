#!/usr/bin/env python3
"""Draws the toolbar icons (a white bookmark ribbon on a rounded square) into
extension/icons/icon-<size>.png. Only the standard library: each pixel is
sampled 4x4 times for smooth edges, and the PNG is written by hand.

    python3 extension/tools/make_icons.py
"""
import os
import struct
import zlib

SIZES = (16, 32, 48, 128)
BACKGROUND = (38, 110, 84)
RIBBON = (255, 255, 255)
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


def pixel(size, px, py):
    """The colour and coverage of one pixel, averaged over its samples."""
    square = ribbon = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_square(x, y):
                square += 1
                if inside_ribbon(x, y):
                    ribbon += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    share = ribbon / square
    rgb = tuple(round(b * (1 - share) + f * share) for b, f in zip(BACKGROUND, RIBBON))
    return rgb + (round(255 * square / total),)


def png(size):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(size, x, y)) for x in range(size)) for y in range(size))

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


if __name__ == "__main__":
    main()
