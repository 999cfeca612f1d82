#!/usr/bin/python3
"""Makes the page's font: DejaVu Sans Mono (Debian's fonts-dejavu-core) cut to the characters the
programs send, the PC character set as Unicode with the whole box drawing and block elements
blocks, as WOFF2; and fails when the font lacks one of them.

Usage: web/make_page_font.py source.ttf output.woff2
"""

import codecs
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# The glyphs the PC shows for codes 0..31 and 127, which the codec gives as control characters.
PC_LOW = ("\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b"
          "\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f"
          "\u2194\u25b2\u25bc\u2302")


def wanted():
    codes = {ord(c) for c in PC_LOW}
    codes |= {ord(c) for c in codecs.decode(bytes(range(32, 256)), "cp437") if ord(c) != 127}
    codes |= set(range(0x2500, 0x25A0))  # box drawing and block elements
    return sorted(codes)


def main(source, output):
    codes = wanted()
    missing = [c for c in codes if c not in TTFont(source).getBestCmap()]
    if missing:
        sys.exit(f"{source} has no glyph for " + " ".join(f"U+{c:04X}" for c in missing))
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = []
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]  # the font editor's time stamps
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codes)
    subsetter.subset(font)
    subset.save_font(font, output, options)


if __name__ == "__main__":
    main(*sys.argv[1:])
