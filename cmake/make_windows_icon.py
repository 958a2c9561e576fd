"""Build tool: writes the Windows programs' icon, a square .ico of sizes 16 to 256 pixels, from
the window icon among the built-in images (the RGBA PNG of src/gui/builtin_images_data.inc),
with the standard library only.
usage: make_windows_icon.py builtin_images_data.inc out.ico"""
import base64
import re
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)


def builtin_icon_png(table):
    text = open(table, encoding='utf-8').read()
    start = text.index('{"icon_path"')
    literals = re.findall(r'"([A-Za-z0-9+/=]+)"', text[start:text.index('},', start)])
    png = ''
    for literal in literals:
        if literal.startswith('R0lG'):  # the GIF form follows the PNG
            break
        png += literal
    return base64.b64decode(png)


def decode_rgba(png):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGBA, non-interlaced PNG."""
    at, idat, header = 8, b'', None
    while at < len(png):
        length, kind = struct.unpack('>I4s', png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour == 6 and interlace == 0, header
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return width, height, rows


def squared(width, height, rows):
    side = max(width, height)
    out = [[(0, 0, 0, 0)] * side for _ in range(side)]
    top, left = (side - height) // 2, (side - width) // 2
    for y in range(height):
        out[top + y][left:left + width] = rows[y]
    return side, out


def scaled(side, rows, size):
    """Each target pixel is the average of the source area it covers (alpha-weighted), or the
    nearest source pixel when growing."""
    out = []
    scale = side / size
    for ty in range(size):
        line = []
        y0, y1 = int(ty * scale), max(int(ty * scale) + 1, int((ty + 1) * scale))
        for tx in range(size):
            x0, x1 = int(tx * scale), max(int(tx * scale) + 1, int((tx + 1) * scale))
            r = g = b = a = n = 0
            for y in range(y0, min(y1, side)):
                for x in range(x0, min(x1, side)):
                    pr, pg, pb, pa = rows[y][x]
                    r, g, b, a, n = r + pr * pa, g + pg * pa, b + pb * pa, a + pa, n + 1
            line.append((r // a, g // a, b // a, a // n) if a else (0, 0, 0, 0))
        out.append(line)
    return out


def encode_png(size, rows):
    raw = b''.join(b'\0' + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    table, out = sys.argv[1:3]
    side, rows = squared(*decode_rgba(builtin_icon_png(table)))
    images = [encode_png(size, scaled(side, rows, size)) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = b''
    for size, image in zip(SIZES, images):
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, len(images)) + directory + b''.join(images))


main()
