#!/usr/bin/env python3
"""Draws the program icon and the About menu picture, and writes:
icons/velnote-{16,24,32,48,128}.png (window icon, desktop entry),
icons/velnote.ico (Windows build: 48/32/16 at 8 bits, 128/48/32/24/16 at 32 bits),
icons/about.png (32 x 32, 24-bit). Standard library only; run from this folder."""
import struct
import zlib

PAGE = (255, 255, 255)
EDGE = (70, 78, 92)
FOLD = (200, 208, 220)
RULE = (52, 120, 200)
MARGIN = (215, 60, 60)
BAND = (32, 150, 140)


def shade(x, y):
    """Colour at unit coordinates (y down), or None for transparent."""
    left, right, top, bottom, fold = 0.16, 0.84, 0.06, 0.94, 0.20
    if not (left <= x <= right and top <= y <= bottom):
        return None
    fx, fy = x - (right - fold), y - top
    if fx > 0 and fy < fold:
        if fx > fy:
            return None  # the cut corner
        return EDGE if fx > fy - 0.035 or fx < 0.03 else FOLD
    t = 0.035
    if x < left + t or x > right - t or y < top + t or y > bottom - t:
        return EDGE
    if top + t <= y <= top + 0.17 and x < right - fold:
        return BAND
    if 0.27 <= x <= 0.29:
        return MARGIN
    for i, ry in enumerate((0.38, 0.50, 0.62, 0.74)):
        end = 0.56 if i == 3 else 0.74
        if ry <= y <= ry + 0.045 and 0.34 <= x <= end:
            return RULE
    return PAGE


def render(size, samples):
    """RGBA rows, averaged over samples x samples points a pixel."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            n = samples * samples
            a = acc[3] // n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                k = acc[3] // 255
                row.append((acc[0] // k, acc[1] // k, acc[2] // k, a))
        rows.append(row)
    return rows


def png(rows, alpha=True):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for p in r for v in (p if alpha else p[:3])) for r in rows)
    head = struct.pack(">IIBBBBB", w, h, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def and_mask(rows):
    w = len(rows[0])
    stride = ((w + 31) // 32) * 4
    out = b""
    for r in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(r):
            if p[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def ico_entry(rows, bpp):
    size = len(rows)
    if bpp == 8:
        palette = sorted({p[:3] for r in rows for p in r if p[3] >= 128})
        assert len(palette) <= 256, len(palette)
        index = {c: i for i, c in enumerate(palette)}
        pal = b"".join(struct.pack("BBBB", c[2], c[1], c[0], 0) for c in palette)
        pal += b"\0" * (1024 - len(pal))
        stride = (size + 3) // 4 * 4
        pixels = b"".join(
            bytes(index.get(p[:3], 0) if p[3] >= 128 else 0 for p in r) + b"\0" * (stride - size) for r in reversed(rows)
        )
        used = 256
    else:
        pal = b""
        pixels = b"".join(bytes(v for p in r for v in (p[2], p[1], p[0], p[3])) for r in reversed(rows))
        used = 0
    mask = and_mask(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, len(pixels) + len(mask), 0, 0, used, 0)
    return header + pal + pixels + mask


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for rows, bpp in images:
        blob = ico_entry(rows, bpp)
        size = len(rows)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
        blobs += blob
    return head + entries + blobs


def main():
    smooth = {s: render(s, 4) for s in (16, 24, 32, 48, 128)}
    for s, rows in smooth.items():
        with open(f"icons/velnote-{s}.png", "wb") as f:
            f.write(png(rows))
    crisp = {s: render(s, 1) for s in (16, 32, 48)}
    images = [(crisp[48], 8), (crisp[32], 8), (crisp[16], 8)]
    images += [(smooth[s], 32) for s in (128, 48, 32, 24, 16)]
    with open("icons/velnote.ico", "wb") as f:
        f.write(ico(images))
    # The About item's picture: the icon on white, no alpha.
    flat = [[tuple(p[i] * p[3] // 255 + 255 - p[3] for i in range(3)) + (255,) for p in r] for r in smooth[32]]
    with open("icons/about.png", "wb") as f:
        f.write(png(flat, alpha=False))


if __name__ == "__main__":
    main()
