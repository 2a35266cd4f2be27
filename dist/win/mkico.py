#!/usr/bin/env python3
"""mkico.py OUT.ico PNG...: one Windows icon of the PNG pictures given, each
kept as PNG inside it (as Windows Vista and later read them), at its own
size, up to 256."""
import struct
import sys


def main(out, pngs):
    images = []
    for path in pngs:
        with open(path, 'rb') as f:
            data = f.read()
        if data[:8] != b'\x89PNG\r\n\x1a\n':
            sys.exit(f'mkico: {path} is no PNG file')
        width, height = struct.unpack('>II', data[16:24])
        if width > 256 or height > 256:
            sys.exit(f'mkico: {path} is larger than 256 pixels')
        images.append((width, height, data))
    offset = 6 + 16 * len(images)
    header = struct.pack('<HHH', 0, 1, len(images))
    entries = b''
    for width, height, data in images:
        # 0 stands for 256.
        entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32,
                               len(data), offset)
        offset += len(data)
    with open(out, 'wb') as f:
        f.write(header + entries + b''.join(data for _, _, data in images))


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit('usage: mkico.py OUT.ico PNG...')
    main(sys.argv[1], sys.argv[2:])
