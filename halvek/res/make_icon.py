#!/usr/bin/env python3
"""Writes Halvek's program icon: a bold arrow copying one document sheet
onto another.

    python3 make_icon.py OUT.ico

The picture is a list of filled polygons in coordinates 0..1 (x right, y
down), drawn in order.  Each size is rasterised with supersampling: the
24-bit image averages the samples for smooth edges, the 8-bit image maps that
average onto a colour cube, and the 4-bit image takes each pixel's most
common shape colour, so it stays crisp in the 16 VGA colours.  A pixel is
transparent when fewer than half its samples are covered.

Standard library only, and the output is the same bytes on every run.
"""

import struct
import sys

SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)
SUPERSAMPLE = 6  # samples per pixel along each axis

# The 16-colour palette every 4-bit icon uses, in Windows order.
VGA_PALETTE = (
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
)


def cube_palette():
    """6x6x6 colour cube followed by 40 greys between the cube's own."""
    levels = (0, 51, 102, 153, 204, 255)
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    colours += [(round(i * 255 / 41),) * 3 for i in range(1, 41)]
    return tuple(colours)


PALETTE_256 = cube_palette()

# Paint names: the true colour, and the VGA colour the 4-bit image uses.
PAINTS = {
    "outline": ((28, 32, 40), VGA_PALETTE[0]),
    "paper": ((255, 255, 255), VGA_PALETTE[15]),
    "fold": ((196, 204, 214), VGA_PALETTE[7]),
    "text": ((120, 136, 160), VGA_PALETTE[8]),
    "copy_paper": ((255, 246, 200), VGA_PALETTE[15]),
    "arrow_edge": ((0, 80, 0), VGA_PALETTE[2]),
    "arrow": ((40, 190, 60), VGA_PALETTE[10]),
    "arrow_solid": ((0, 150, 40), VGA_PALETTE[2]),
}


# ---------------------------------------------------------------- geometry

def line_intersection(p1, d1, p2, d2):
    """Point where p1 + t*d1 meets p2 + s*d2 (the lines are not parallel)."""
    cross = d1[0] * d2[1] - d1[1] * d2[0]
    t = ((p2[0] - p1[0]) * d2[1] - (p2[1] - p1[1]) * d2[0]) / cross
    return (p1[0] + t * d1[0], p1[1] + t * d1[1])


def signed_area(points):
    area = 0.0
    for i, (x0, y0) in enumerate(points):
        x1, y1 = points[(i + 1) % len(points)]
        area += x0 * y1 - x1 * y0
    return area / 2


def inset(points, distances):
    """Moves each edge of a simple polygon inwards by its own distance
    (edge i runs from point i to point i+1)."""
    inward = 1.0 if signed_area(points) > 0 else -1.0
    edges = []
    for i, p in enumerate(points):
        q = points[(i + 1) % len(points)]
        dx, dy = q[0] - p[0], q[1] - p[1]
        length = (dx * dx + dy * dy) ** 0.5
        # With y pointing down a positive area winds clockwise on screen,
        # which puts the inside to the right of each edge's direction.
        nx, ny = -dy / length * inward, dx / length * inward
        d = distances[i]
        edges.append(((p[0] + nx * d, p[1] + ny * d), (dx, dy)))
    return [line_intersection(*edges[i - 1], *edges[i])
            for i in range(len(edges))]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


# ---------------------------------------------------------------- picture

def outlined(points, paint, edge, widths):
    """A filled shape inside a border; widths is one per edge, or one."""
    if not isinstance(widths, (list, tuple)):
        widths = [widths] * len(points)
    return [(edge, points), (paint, inset(points, widths))]


def sheet(x0, y0, x1, y1, fold, paper, border, crease, lines):
    """A document sheet with its top-right corner folded down; crease is the
    width of the flap's folded edges, lines are (x0, x1, y) text strokes of
    the border's height."""
    body = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
    shapes = outlined(body, paper, "outline", border)
    for lx0, lx1, ly in lines:
        shapes.append(("text", rect(lx0, ly, lx1, ly + border)))
    # The flap covers the body's own diagonal border, so it redraws that
    # edge as well as its two folded ones.
    flap = [(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)]
    return shapes + outlined(flap, "fold", "outline", [border, crease, crease])


def arrow(x0, neck, x1, y_mid, half_shaft, half_head):
    """A rightward arrow: shaft from x0 to the head's back at neck, point
    at x1."""
    return [
        (x0, y_mid - half_shaft), (neck, y_mid - half_shaft),
        (neck, y_mid - half_head), (x1, y_mid),
        (neck, y_mid + half_head), (neck, y_mid + half_shaft),
        (x0, y_mid + half_shaft),
    ]


def picture(size):
    """The shapes for one size, in 0..1.  Corners sit on whole pixels and
    borders are whole pixels wide so edges stay sharp."""
    if size <= 16:
        return small_picture(size)

    def at(units):  # position on a 48-unit design grid, snapped to pixels
        return round(units * size / 48) / size

    border = (2 if size >= 48 else 1) / size
    crease = 1.0 / size
    left = sheet(at(2), at(2), at(26), at(34), at(9), "paper", border, crease,
                 [(at(6), at(14), at(9)), (at(6), at(21), at(14)),
                  (at(6), at(21), at(19))])
    right = sheet(at(22), at(14), at(46), at(46), at(9), "copy_paper",
                  border, crease,
                  [(at(27), at(41), at(37)), (at(27), at(41), at(41))])
    pointer = arrow(at(8), at(28), at(40), at(26), at(4), at(9))
    return left + right + outlined(pointer, "arrow", "arrow_edge", border)


def small_picture(size):
    """16 pixels: the same scene on the pixel grid, with a solid arrow (a
    bordered one would leave no fill), flat flaps and fewer text strokes."""
    px = 1.0 / size
    left = sheet(0, 0, 9 * px, 12 * px, 4 * px, "paper", px, 0,
                 [(2 * px, 4 * px, 3 * px), (2 * px, 7 * px, 6 * px)])
    right = sheet(7 * px, 4 * px, 16 * px, 16 * px, 4 * px, "copy_paper", px,
                  0, [])
    pointer = arrow(2 * px, 10 * px, 14 * px, 10 * px, 1 * px, 4 * px)
    return left + right + [("arrow_solid", pointer)]


# ---------------------------------------------------------------- raster

def inside(points, x, y):
    hit = False
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        if (y0 > y) != (y1 > y):
            if x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                hit = not hit
    return hit


def rasterise(size):
    """Rows of pixels, top row first: None where transparent, else (the
    average true colour, the majority paint's VGA colour)."""
    shapes = []
    for paint, points in picture(size):
        xs = [p[0] * size for p in points]
        ys = [p[1] * size for p in points]
        scaled = [(p[0] * size, p[1] * size) for p in points]
        shapes.append((paint, scaled, min(xs), max(xs), min(ys), max(ys)))
    step = 1.0 / SUPERSAMPLE
    pixels = []
    for row in range(size):
        line = []
        for col in range(size):
            counts = {}
            for sy in range(SUPERSAMPLE):
                y = row + (sy + 0.5) * step
                for sx in range(SUPERSAMPLE):
                    x = col + (sx + 0.5) * step
                    top = None
                    for paint, pts, xmin, xmax, ymin, ymax in shapes:
                        if xmin <= x <= xmax and ymin <= y <= ymax \
                                and inside(pts, x, y):
                            top = paint
                    if top is not None:
                        counts[top] = counts.get(top, 0) + 1
            covered = sum(counts.values())
            if covered * 2 < SUPERSAMPLE * SUPERSAMPLE:
                line.append(None)
                continue
            rgb = tuple(
                round(sum(PAINTS[p][0][c] * n for p, n in counts.items())
                      / covered)
                for c in range(3))
            # A tie goes to the paint listed first in PAINTS.
            majority = max(PAINTS, key=lambda p: counts.get(p, 0))
            line.append((rgb, PAINTS[majority][1]))
        pixels.append(line)
    return pixels


def luma_chroma(rgb):
    r, g, b = rgb
    luma = (299 * r + 587 * g + 114 * b) / 1000
    return (luma, b - luma, r - luma)


def nearest(palette, rgb):
    """Palette index closest in brightness and hue; plain RGB distance
    turns pale yellow edge pixels pink on the coarse cube."""
    target = luma_chroma(rgb)
    best, best_distance = 0, None
    for index, colour in enumerate(palette):
        distance = sum((a - b) ** 2
                       for a, b in zip(luma_chroma(colour), target))
        if best_distance is None or distance < best_distance:
            best, best_distance = index, distance
    return best


# ---------------------------------------------------------------- ICO

def padded(row):
    return row + b"\0" * (-len(row) % 4)


def pack_bits(values, bits):
    """Packs small integers most significant first, as DIB rows do."""
    out = bytearray()
    per_byte = 8 // bits
    for i in range(0, len(values), per_byte):
        byte = 0
        for j in range(per_byte):
            value = values[i + j] if i + j < len(values) else 0
            byte |= value << (8 - bits * (j + 1))
        out.append(byte)
    return bytes(out)


def image(pixels, depth):
    """One icon image: header, palette, colour bitmap, then the mask."""
    size = len(pixels)
    palette = {4: VGA_PALETTE, 8: PALETTE_256}.get(depth, ())
    colour_rows, mask_rows = [], []
    for line in reversed(pixels):  # DIBs store the bottom row first
        mask_rows.append(padded(pack_bits([p is None for p in line], 1)))
        if depth == 24:
            data = b"".join(bytes((0, 0, 0)) if p is None
                            else bytes((p[0][2], p[0][1], p[0][0]))
                            for p in line)
        else:
            indexes = [0 if p is None
                       else VGA_PALETTE.index(p[1]) if depth == 4
                       else nearest(PALETTE_256, p[0])
                       for p in line]
            data = pack_bits(indexes, depth)
        colour_rows.append(padded(data))
    bitmaps = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0,
                         len(bitmaps), 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + bitmaps


def icon():
    images = []
    for size in SIZES:
        pixels = rasterise(size)
        for depth in DEPTHS:
            images.append((size, depth, image(pixels, depth)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, depth, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256,
                           16 if depth == 4 else 0, 0, 1, depth,
                           len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_icon.py OUT.ico\n")
        return 2
    with open(argv[1], "wb") as out:
        out.write(icon())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
