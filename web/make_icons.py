#!/usr/bin/python3
"""Makes the page's PNG icons from favicon.svg, its square in the canvas's colours drawn again at
a size: the filled rectangle and the stroked polylines (M x y L x y ...) the icon is made of.

Usage: web/make_icons.py favicon.svg size output.png [size output.png ...]
"""

import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"


def colour(text):
    return bytes.fromhex(text.lstrip("#"))


def read_icon(path):
    """The icon's view box side, background colour and strokes [(points, width, colour)]."""
    root = ElementTree.parse(path).getroot()
    side = float(root.get("viewBox").split()[2])
    background = colour(root.find(SVG + "rect").get("fill"))
    strokes = []
    for element in root.findall(SVG + "path"):
        numbers = [float(n) for n in re.findall(r"-?[0-9.]+", element.get("d"))]
        points = list(zip(numbers[0::2], numbers[1::2]))
        strokes.append((points, float(element.get("stroke-width")), colour(element.get("stroke"))))
    return side, background, strokes


def distance(x, y, a, b):
    """How far (x, y) is from the segment a-b."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy)))
    return ((x - a[0] - t * dx) ** 2 + (y - a[1] - t * dy) ** 2) ** 0.5


def draw(icon, size):
    """The rows of RGB pixels of the icon at size x size: a pixel takes the colour of the last
    stroke whose half width reaches its centre (later strokes lie over earlier ones)."""
    side, background, strokes = icon
    scale = side / size
    rows = []
    for row in range(size):
        pixels = bytearray()
        y = (row + 0.5) * scale
        for column in range(size):
            x = (column + 0.5) * scale
            shown = background
            for points, width, stroke in strokes:
                if any(distance(x, y, a, b) <= width / 2 for a, b in zip(points, points[1:])):
                    shown = stroke
            pixels += shown
        rows.append(bytes(pixels))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(arguments):
    icon = read_icon(arguments[0])
    for size, output in zip(arguments[1::2], arguments[2::2]):
        with open(output, "wb") as file:
            file.write(png(draw(icon, int(size)), int(size)))


if __name__ == "__main__":
    main(sys.argv[1:])
