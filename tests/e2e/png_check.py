#!/usr/bin/env python3
"""Checks that a PNG screenshot shows a rendered page: many colours, no single colour over
almost all of it, and the page's background colour present. Prints what it found."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4, 0: 1, 4: 2}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise SystemExit(f"{path}: unsupported PNG layout depth={depth} colour={colour} interlace={interlace}")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def main():
    path, expected_width, expected_height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    width, height, channels, rows = read_png(path)
    counts = {}
    for row in rows:
        for x in range(0, len(row), channels * 2):  # every second pixel is plenty
            pixel = row[x:x + 3] if channels >= 3 else bytes([row[x]] * 3)
            counts[pixel] = counts.get(pixel, 0) + 1
    total = sum(counts.values())
    dominant, dominant_count = max(counts.items(), key=lambda item: item[1])
    # The page's theme background is mint (#d6fff5), lightened by gradients towards white.
    background = sum(n for p, n in counts.items() if 0xC0 <= p[0] < p[1] and p[1] >= 0xF0 and p[2] >= 0xE0)
    print(f"{path}: {width}x{height}, {len(counts)} colours, dominant #{dominant.hex()} "
          f"{100 * dominant_count / total:.1f}%, theme background {100 * background / total:.1f}%")
    problems = []
    if (width, height) != (expected_width, expected_height):
        problems.append(f"size {width}x{height}, expected {expected_width}x{expected_height}")
    if len(counts) < 32:
        problems.append("too few colours for a rendered page")
    if dominant_count > 0.985 * total:
        problems.append("one colour covers the whole picture")
    if background < 0.02 * total:
        problems.append("the page background colour is missing")
    if problems:
        raise SystemExit("not rendered: " + "; ".join(problems))


if __name__ == "__main__":
    main()
