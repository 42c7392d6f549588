"""png.py: the PNG files the tests compare, as RGB rows (8-bit, not interlaced)."""
import struct
import zlib


def chunks(path):
    """Each chunk's kind and body, in order: [(b"IHDR", body), ...]."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    out, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def read(path):
    """(width, height, rgb bytes) of an indexed, grey, RGB or RGBA PNG."""
    idat, palette = b"", b""
    for kind, body in chunks(path):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace:
        raise ValueError(path + ": not an 8-bit, non-interlaced PNG")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prior[x]
            c = prior[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prior = line
    rgb = bytearray()
    for line in rows:
        if colour == 3:
            for i in line:
                rgb += palette[3 * i:3 * i + 3]
        elif colour == 2:
            rgb += line
        elif colour == 6:
            for x in range(width):
                rgb += line[4 * x:4 * x + 3]
        else:
            for x in range(width):
                rgb += bytes([line[channels * x]] * 3)
    return width, height, bytes(rgb)


def write(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def compare(actual, expected, diff_path, tolerance=0):
    """The number of wrong pixels (a channel off by more than tolerance).
    When some are wrong, writes the diff: every pixel dimmed to grey,
    wrong pixels magenta."""
    (w, h, a), (ew, eh, e) = actual, expected
    if (w, h) != (ew, eh):
        return w * h
    wrong = 0
    diff = bytearray(len(a))
    for i in range(0, len(a), 3):
        if any(abs(a[i + c] - e[i + c]) > tolerance for c in range(3)):
            wrong += 1
            diff[i:i + 3] = b"\xff\x00\xff"
        else:
            diff[i:i + 3] = bytes([(a[i] + a[i + 1] + a[i + 2]) // 9] * 3)
    if wrong:
        write(diff_path, w, h, bytes(diff))
    return wrong
