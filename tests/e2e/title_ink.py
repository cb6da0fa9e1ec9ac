#!/usr/bin/python3
"""Prints how wide the caption is in a window frame's title bar.

  title_ink.py BAR.ppm

BAR.ppm is the title bar as a binary PPM (ImageMagick's import). The
caption is the widest run of columns that hold ink, a pixel unlike its
row's background, with gaps between letters of less than a few pixels;
the icon and the buttons stand apart from it. The background of a row is
its commonest colour, as a title bar's gradient runs from top to bottom.
"""
import collections
import sys

GAP = 5  # columns without ink that still lie within one caption
SIMILAR = 40  # how far, summed over red, green and blue, a pixel may stray


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("not an 8-bit binary PPM: %s" % path)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    rows = [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, rows


def main():
    width, rows = read_ppm(sys.argv[1])
    ink = [False] * width
    for row in rows:
        background = collections.Counter(row).most_common(1)[0][0]
        for x, pixel in enumerate(row):
            if sum(abs(a - b) for a, b in zip(pixel, background)) > SIMILAR:
                ink[x] = True
    widest, start, last = 0, None, None
    for x in range(width + GAP + 1):
        if x < width and ink[x]:
            if start is None or x - last > GAP:
                start = x
            last = x
            widest = max(widest, last - start + 1)
    print(widest)


if __name__ == "__main__":
    main()
