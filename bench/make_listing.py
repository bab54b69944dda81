#!/usr/bin/env python3
# bench/make_listing.py - writes a deterministic coloured CP437 BBS file listing of a given size.
"""Write a bulletin-board file listing of exactly SIZE bytes to OUTPUT.

The listing looks like what a board's file area shows: a boxed area header, separator rules,
one entry per file (name, size, date, description) and indented description continuation
lines. Text is CP437 (box drawing such as 0xB3 and 0xC4, accented letters, block glyphs), ANSI
colour sequences (ESC [ parameters m) appear every 10 to 20 bytes, lines end in CR LF and the
last byte is Ctrl-Z (0x1A). The same SIZE always gives the same bytes.

Usage: make_listing.py [--kind KIND] SIZE OUTPUT
                                        SIZE is a byte count with an optional K, M or G suffix
                                        (powers of 1024), e.g. 1M or 100M.

KIND is "listing" (the default), or one of the dense inputs that are the worst cases of a copy
loop which looks for ESC and "m": "escm", ESC m pairs and nothing else (no byte is copied, every
pair a sequence of its own), and "onebyte", one plain byte between sequences ("A" ESC [0m
repeated: every sequence ends a run of one byte). Each ends in Ctrl-Z, as a listing does.
"""

import random
import sys

ESC = b"\x1b"
CRLF = b"\r\n"
CTRL_Z = b"\x1a"
CHUNK = 4 << 20


def sgr(params):
    """Select Graphic Rendition, ECMA-48 8.3.117: ESC [ params m."""
    return ESC + b"[" + params + b"m"


# Colour sequences the way board software writes them: resets, bright/normal foregrounds,
# background changes.
RESET = sgr(b"0")
COLOURS = [
    sgr(b"1;33"), sgr(b"0;36"), sgr(b"36"), sgr(b"1;32"), sgr(b"0;37"), sgr(b"1;35"),
    sgr(b"1;31"), sgr(b"0;32"), sgr(b"1;37"), sgr(b"1;30"), sgr(b"0;1;34"), sgr(b"33"),
    sgr(b"0;44;1;37"), sgr(b"40"), sgr(b"1;36;44"), sgr(b"0"), sgr(b"35"),
]

# CP437 box drawing: light vertical, horizontal; double corners, horizontal, vertical.
V_LIGHT = b"\xb3"
H_LIGHT = b"\xc4"
D_TL, D_TR, D_BL, D_BR, D_H, D_V = b"\xc9", b"\xbb", b"\xc8", b"\xbc", b"\xcd", b"\xba"

WORDS = [
    b"shareware", b"game", b"utility", b"for", b"DOS", b"Windows", b"the", b"and", b"with",
    b"registered", b"version", b"new", b"update", b"fix", b"VGA", b"EGA", b"SoundBlaster",
    b"modem", b"terminal", b"BBS", b"door", b"ZMODEM", b"archive", b"text", b"editor",
    b"fast", b"small", b"great", b"best", b"full", b"docs", b"included", b"source", b"C",
    b"Pascal", b"assembler", b"TSR", b"menu", b"graphics", b"adventure", b"arcade", b"disk",
    b"cache", b"virus", b"scanner", b"ANSI", b"music", b"player", b"MOD", b"GIF", b"viewer",
    b"FidoNet", b"mailer", b"QWK", b"reader", b"offline", b"tools", b"of", b"to", b"in",
    b"Caf\x82", b"M\x81ller", b"Bj\x94rk", b"Gr\x84fik", b"\xabK", b"\xfeNEW\xfe", b"386+",
    b"\x9c5", b"1\xf8", b"\xaeHOT\xaf", b"\x84nderung", b"Ni\xa4o", b"\xe1eta",
]
EXTS = [b"ZIP", b"ARJ", b"LZH", b"EXE", b"TXT", b"ARC", b"GIF", b"COM", b"PAK", b"ZOO"]
NAME_CHARS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"
AREAS = [b"Games", b"Utilities", b"Communications", b"Graphics", b"Programming", b"Music",
         b"Windows", b"Text files", b"Archivers", b"New uploads"]


def parse_size(text):
    """Return the byte count of '123', '64K', '1M', '2G'; raise ValueError otherwise."""
    factor = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:].upper(), 1)
    digits = text[:-1] if factor != 1 else text
    value = int(digits) * factor
    if value < 1:
        raise ValueError(text)
    return value


class Listing:
    """Produces listing lines (bytes ending in CR LF) from one seeded generator."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.area = 0

    def description(self, width):
        """Words separated by spaces, a colour change before some of them, about width long."""
        rng = self.rng
        out = []
        length = 0
        while length < width:
            word = rng.choice(WORDS)
            if rng.random() < 0.4:
                out.append(rng.choice(COLOURS))
            out.append(word)
            out.append(b" ")
            length += len(word) + 1
        return b"".join(out)

    def header(self):
        """A boxed area title followed by a separator rule."""
        rng = self.rng
        self.area += 1
        title = b" Area %d: %s " % (self.area, AREAS[self.area % len(AREAS)])
        inner = 76
        return b"".join([
            CRLF,
            sgr(b"1;34"), D_TL, D_H * inner, D_TR, CRLF,
            D_V, sgr(b"1;33"), title.center(inner), sgr(b"1;34"), D_V, CRLF,
            D_BL, D_H * inner, D_BR, RESET, CRLF,
            sgr(b"0;36"), b"Filename     ", sgr(b"1;36"), b"    Size ", sgr(b"0;36"),
            b"  Date   ", sgr(b"1;36"), b" Description", RESET, CRLF,
            rng.choice(COLOURS), H_LIGHT * 79, RESET, CRLF,
        ])

    def entry(self):
        """One file entry and zero to three continuation lines."""
        rng = self.rng
        name = bytes(rng.choices(NAME_CHARS, k=rng.randint(3, 8)))
        field = (name + b"." + rng.choice(EXTS)).ljust(12)
        size = b"%8d" % rng.randint(300, 4_000_000)
        date = b"%02d-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(88, 99))
        parts = [
            sgr(b"1;33"), field, sgr(b"0;32"), b" ", size, sgr(b"1;35"), b"  ", date,
            sgr(b"0;37"), b" ", self.description(36), RESET, CRLF,
        ]
        for _ in range(rng.choice((0, 0, 1, 1, 2, 3))):
            parts += [b" " * 31, sgr(b"1;30"), V_LIGHT, rng.choice(COLOURS), b" ",
                      self.description(38), RESET, CRLF]
        return b"".join(parts)

    def lines(self):
        """Endless lines: an area header every 40 to 120 entries."""
        while True:
            yield self.header()
            for _ in range(self.rng.randint(40, 120)):
                yield self.entry()


def padding(count):
    """Plain filler of exactly count bytes (spaces then CR LF) to reach the requested size."""
    if count < 2:
        return b" " * count
    return b" " * (count - 2) + CRLF


def write_listing(size, output):
    """Write exactly size bytes to the open binary file output, the last one Ctrl-Z."""
    body = size - 1
    written = 0
    chunk = []
    chunk_len = 0
    for line in Listing(seed=14).lines():
        if written + chunk_len + len(line) > body:
            break
        chunk.append(line)
        chunk_len += len(line)
        if chunk_len >= CHUNK:
            output.write(b"".join(chunk))
            written += chunk_len
            chunk, chunk_len = [], 0
    output.write(b"".join(chunk))
    written += chunk_len
    output.write(padding(body - written))
    output.write(CTRL_Z)


# The repeated unit of each dense kind.
DENSE = {"escm": ESC + b"m", "onebyte": b"A" + sgr(b"0")}


def write_dense(unit, size, output):
    """Write exactly size bytes: `unit` repeated, spaces to fill, then Ctrl-Z."""
    body = size - 1
    block = unit * (CHUNK // len(unit))
    written = 0
    while written + len(block) <= body:
        output.write(block)
        written += len(block)
    rest = body - written
    output.write(unit * (rest // len(unit)) + b" " * (rest % len(unit)))
    output.write(CTRL_Z)


def main(argv):
    kind = "listing"
    if len(argv) >= 3 and argv[1] == "--kind":
        kind = argv[2]
        argv = argv[:1] + argv[3:]
    if kind != "listing" and kind not in DENSE:
        sys.stderr.write("make_listing.py: unknown kind %r\n" % kind)
        return 2
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        size = parse_size(argv[1])
    except ValueError:
        sys.stderr.write("make_listing.py: bad size %r\n" % argv[1])
        return 2
    with open(argv[2], "wb") as output:
        if kind == "listing":
            write_listing(size, output)
        else:
            write_dense(DENSE[kind], size, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
