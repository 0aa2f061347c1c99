#!/usr/bin/env python3
"""Draws the stub's icon (a parcel with a quill) and writes driver/quillmar.ico.

Two images, 32x32 and 16x16, 16 colours (4 bits per pixel) in the standard
Windows palette; '.' marks a transparent pixel. Run it again after changing
the drawing: python3 driver/make_icon.py
"""
import os
import struct

# The 16-colour Windows palette as (r, g, b); index = palette entry.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, SILVER, GRAY, YELLOW, BLUE, WHITE = 0, 3, 7, 8, 11, 12, 15


def draw(size):
    """Returns size rows of size palette indexes, None where transparent."""
    s = size / 32.0
    grid = [[None] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                grid[y][x] = colour

    # The parcel: a yellow front, an olive lid and a black outline.
    rect(3, 14, 29, 30, BLACK)
    rect(4, 15, 28, 29, YELLOW)
    rect(4, 15, 28, 19, OLIVE)
    rect(14, 15, 18, 29, OLIVE)  # the band
    # The quill, along the line from (27, 1) down to (14, 22): a white vane
    # with a gray edge, a gray shaft, and a blue nib dipping into the parcel.
    (ax, ay), (bx, by) = (27.0, 1.0), (14.0, 22.0)
    length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
    for py in range(size):
        for px in range(size):
            x, y = (px + 0.5) / s, (py + 0.5) / s
            t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / length ** 2
            d = abs((x - ax) * (by - ay) - (y - ay) * (bx - ax)) / length
            if not 0 <= t <= 1:
                continue
            width = 3.2 * min(1.0, 4 * t, 4 * (0.8 - t)) if t < 0.8 else 0
            if t >= 0.8 and d < 1.0:
                grid[py][px] = BLUE
            elif d < 0.7 / min(s * 2, 1):
                grid[py][px] = GRAY
            elif d < width - 1:
                grid[py][px] = WHITE
            elif d < width:
                grid[py][px] = GRAY
    return grid


def image(size):
    """The icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    grid = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 0, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for row in reversed(grid):  # bitmaps are stored bottom-up
        nibbles = [0 if c is None else c for c in row]
        xor = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(xor + b'\0' * (-len(xor) % 4))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c is None else 0)
        mask = bits.to_bytes(size // 8, 'big')
        and_rows.append(mask + b'\0' * (-len(mask) % 4))
    body = b''.join(xor_rows) + b''.join(and_rows)
    header = header[:20] + struct.pack('<I', len(body)) + header[24:]
    return header + palette + body


def main():
    images = [image(32), image(16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'quillmar.ico')
    with open(path, 'wb') as f:
        f.write(out)
    print(path, [len(i) for i in images])


if __name__ == '__main__':
    main()
