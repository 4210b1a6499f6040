#!/usr/bin/env python3
"""Draws the application icon set (PNG sizes and an ICO) into packaging/icons.

Run once after changing the drawing; the results are committed. Standard library only."""
import math, os, struct, zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "packaging", "icons")
TOP, BOTTOM = (0x63, 0x66, 0xF1), (0x8B, 0x5C, 0xF6)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v in [0, 1)."""
    if not inside_round_rect(u, v, 0.04, 0.04, 0.96, 0.96, 0.22):
        return (0, 0, 0, 0)
    t = (u + v) / 2
    bg = tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))
    bubble = inside_round_rect(u, v, 0.22, 0.25, 0.78, 0.66, 0.12)
    # The bubble's tail: a triangle under its lower left.
    tail = 0.62 <= v <= 0.78 and 0.30 <= u <= 0.30 + (0.78 - v) * 1.1
    if bubble or tail:
        for dx in (0.36, 0.50, 0.64):
            if (u - dx) ** 2 + (v - 0.455) ** 2 <= 0.045 ** 2:
                return bg + (255,)
        return (255, 255, 255, 255)
    return bg + (255,)


def render(size, ss=4):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = sample((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size)
                    acc[0] += r * a; acc[1] += g * a; acc[2] += b * a; acc[3] += a
            n = ss * ss
            a = acc[3] / n
            if a == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    pngs = {}
    for size in (16, 32, 48, 64, 128, 256):
        pngs[size] = render(size)
        with open(os.path.join(OUT, f"vantu-chat-{size}.png"), "wb") as f:
            f.write(pngs[size])
    # ICO with embedded PNG images.
    sizes = (16, 32, 48, 256)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries, blobs = b"", b""
    for s in sizes:
        data = pngs[s]
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    with open(os.path.join(OUT, "vantu-chat.ico"), "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main()
