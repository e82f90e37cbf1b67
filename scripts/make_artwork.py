#!/usr/bin/env python3
"""Draws the program's pictures: window icon, banner, welcome picture, action
button pictures, list status icons and dialog icons.

Python standard library only. Every shape is a signed distance function
rendered with one-pixel anti-aliasing, so the same script gives the same files
on every machine. Writes PNG, 24-bit BMP and 32-bit ICO files.

    scripts/make_artwork.py [--out RES_DIR] [--preview FILE.png]
    scripts/make_artwork.py --icons DIR [--icon-name NAME]

RES_DIR defaults to res/ of the source tree; res/img/README.md lists the files.
--icons writes only the desktop icon, as DIR/hicolor/<n>x<n>/apps/NAME.png in
the sizes of ICON_SIZES (the package's menu entry uses them).
"""
import argparse
import math
import os
import struct
import zlib

# ---- palette ---------------------------------------------------------------------

NAVY_DARK = (14, 32, 54)
NAVY = (31, 58, 92)        # the main panel's action bar
BLUE = (46, 117, 182)
BLUE_DEEP = (26, 79, 134)
SKY = (110, 180, 235)
LIME = (177, 217, 91)      # the welcome notice's title colour
WHITE = (255, 255, 255)
GREY = (150, 162, 178)
GREEN = (63, 163, 77)
RED = (214, 69, 65)
AMBER = (240, 160, 42)
STATUS_GREY = (138, 150, 166)

# ---- canvas and compositing ------------------------------------------------------------


class Canvas:
    """Straight-alpha RGBA canvas of floats (0..1)."""

    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        n = w * h
        if fill is None:
            self.r = [0.0] * n
            self.g = [0.0] * n
            self.b = [0.0] * n
            self.a = [0.0] * n
        else:
            r, g, b = (c / 255.0 for c in fill[:3])
            a = fill[3] / 255.0 if len(fill) > 3 else 1.0
            self.r, self.g, self.b, self.a = [r] * n, [g] * n, [b] * n, [a] * n

    def blend(self, i, r, g, b, a):
        """Source-over of one pixel (colour 0..1, alpha 0..1)."""
        if a <= 0.0:
            return
        da = self.a[i]
        oa = a + da * (1.0 - a)
        if oa <= 0.0:
            return
        k = da * (1.0 - a)
        self.r[i] = (r * a + self.r[i] * k) / oa
        self.g[i] = (g * a + self.g[i] * k) / oa
        self.b[i] = (b * a + self.b[i] * k) / oa
        self.a[i] = oa

    def draw(self, sdf, paint, box=None, opacity=1.0):
        """Fills the shape sdf(x, y) <= 0 with paint (an RGB(A) tuple or a
        function of (x, y) giving one), within box (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        solid = None if callable(paint) else _rgba(paint)
        for y in range(y0, y1):
            py = y + 0.5
            row = y * self.w
            for x in range(x0, x1):
                px = x + 0.5
                d = sdf(px, py)
                cover = 0.5 - d
                if cover <= 0.0:
                    continue
                if cover > 1.0:
                    cover = 1.0
                r, g, b, a = solid if solid else _rgba(paint(px, py))
                self.blend(row + x, r, g, b, a * cover * opacity)

    def composite(self, other, ox, oy, opacity=1.0):
        for y in range(other.h):
            ty = y + oy
            if ty < 0 or ty >= self.h:
                continue
            for x in range(other.w):
                tx = x + ox
                if tx < 0 or tx >= self.w:
                    continue
                i = y * other.w + x
                self.blend(ty * self.w + tx, other.r[i], other.g[i], other.b[i],
                           other.a[i] * opacity)

    def rgba_bytes(self):
        out = bytearray()
        for i in range(self.w * self.h):
            out += bytes((_byte(self.r[i]), _byte(self.g[i]), _byte(self.b[i]), _byte(self.a[i])))
        return out

    def map(self, fn):
        """Replaces every pixel's colour by fn(r, g, b) (0..1 floats)."""
        for i in range(self.w * self.h):
            self.r[i], self.g[i], self.b[i] = fn(self.r[i], self.g[i], self.b[i])

    def fade(self, factor):
        self.a = [a * factor for a in self.a]


def _byte(v):
    return max(0, min(255, int(round(v * 255.0))))


def _rgba(c):
    if len(c) == 3:
        return (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0)
    return (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0)


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    n = max(len(c1), len(c2))
    c1 = tuple(c1) + (255,) * (n - len(c1))
    c2 = tuple(c2) + (255,) * (n - len(c2))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def linear(c1, c2, x0, y0, x1, y1):
    """Paint: linear gradient from c1 at (x0, y0) to c2 at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy or 1.0

    def paint(x, y):
        return mix(c1, c2, ((x - x0) * dx + (y - y0) * dy) / ll)
    return paint

# ---- signed distance shapes (negative inside, in pixels) ----------------------------


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2.0


def ellipse_ring(cx, cy, a, b, width):
    def d(x, y):
        u, v = (x - cx) / a, (y - cy) / b
        k = math.hypot(u, v)
        # first-order distance to the ellipse outline
        g = math.hypot(u / a, v / b) or 1e-6
        return abs((k * k - 1.0) / (2.0 * g)) - width / 2.0
    return d


def _seg_dist(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / ll))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


def capsule(x1, y1, x2, y2, width):
    return lambda x, y: _seg_dist(x, y, x1, y1, x2, y2) - width / 2.0


def polyline(points, width):
    segs = list(zip(points, points[1:]))
    return lambda x, y: min(_seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - width / 2.0


def arc(cx, cy, r, width, a0, a1):
    """Arc with round ends from angle a0 to a1 (degrees, clockwise on screen,
    0 = right)."""
    a0r, a1r = math.radians(a0), math.radians(a1)
    e0 = (cx + r * math.cos(a0r), cy + r * math.sin(a0r))
    e1 = (cx + r * math.cos(a1r), cy + r * math.sin(a1r))
    span = (a1 - a0) % 360.0

    def d(x, y):
        ang = math.degrees(math.atan2(y - cy, x - cx))
        if (ang - a0) % 360.0 <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2.0
        return min(math.hypot(x - e0[0], y - e0[1]), math.hypot(x - e1[0], y - e1[1])) - width / 2.0
    return d


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius
    return d


def polygon(points):
    """Convex polygon, points clockwise on screen."""
    edges = []
    n = len(points)
    for i in range(n):
        (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
        ex, ey = x2 - x1, y2 - y1
        ll = math.hypot(ex, ey) or 1.0
        edges.append((x1, y1, ey / ll, -ex / ll))  # outward normal

    def d(x, y):
        return max((x - x1) * nx + (y - y1) * ny for x1, y1, nx, ny in edges)
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def outline(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2.0

# ---- file writers -----------------------------------------------------------------------


def write_png(path, canvas):
    raw = bytearray()
    data = canvas.rgba_bytes()
    stride = canvas.w * 4
    for y in range(canvas.h):
        raw.append(0)
        raw += data[y * stride:(y + 1) * stride]

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', canvas.w, canvas.h, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    _write(path, png)


def write_bmp(path, canvas, background):
    """24-bit BMP; transparent parts take the background colour."""
    row_size = (canvas.w * 3 + 3) & ~3
    pixels = bytearray()
    br, bg, bb = (c / 255.0 for c in background)
    for y in range(canvas.h - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.w):
            i = y * canvas.w + x
            a = canvas.a[i]
            r = canvas.r[i] * a + br * (1 - a)
            g = canvas.g[i] * a + bg * (1 - a)
            b = canvas.b[i] * a + bb * (1 - a)
            row += bytes((_byte(b), _byte(g), _byte(r)))
        row += b'\0' * (row_size - len(row))
        pixels += row
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    _write(path, header + info + bytes(pixels))


def write_ico(path, canvas):
    """One 32-bit image with alpha and its 1-bit mask."""
    w, h = canvas.w, canvas.h
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            i = y * w + x
            xor += bytes((_byte(canvas.b[i]), _byte(canvas.g[i]), _byte(canvas.r[i]),
                          _byte(canvas.a[i])))
    mask_row = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(w):
            if canvas.a[y * w + x] < 0.5:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + bytes(xor) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, 32, len(image), 6 + 16)
    _write(path, directory + entry + image)


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)

# ---- the logo ------------------------------------------------------------------------------


def logo(size):
    """The program's mark: a stack of three storage units answering a call
    (the arcs), on a rounded blue tile."""
    c = Canvas(size, size)
    s = size / 64.0
    tile = rounded_rect(2 * s, 2 * s, 62 * s, 62 * s, 14 * s)
    c.draw(tile, linear((62, 140, 210), BLUE_DEEP, 0, 0, 0, size))
    # a soft highlight across the upper half
    c.draw(subtract(tile, circle(32 * s, 98 * s, 66 * s)), (255, 255, 255, 26))
    for k in range(3):
        y = (21 + 12 * k) * s
        bar = rounded_rect(12 * s, y, 40 * s, y + 8.5 * s, 2.6 * s)
        c.draw(bar, (255, 255, 255, 245))
        c.draw(circle(35 * s, y + 4.25 * s, 1.9 * s), LIME)
        c.draw(capsule(16 * s, y + 4.25 * s, 26 * s, y + 4.25 * s, 1.6 * s), (120, 160, 200))
    for r in (7, 13):
        c.draw(arc(41 * s, 23 * s, r * s, 3.2 * s, -75, -5), LIME)
    return c

# ---- stroke lettering of the word marks ------------------------------------------------------


def letters(text, x, baseline, xh, stroke, gap):
    """Shapes of a geometric lower-case word; yields (shapes, width)."""
    shapes = []
    r = xh / 2.0
    top = baseline - xh
    asc = baseline - xh * 1.45
    desc = baseline + xh * 0.42
    cy = baseline - r
    for ch in text:
        if ch == ' ':
            x += xh * 0.55
            continue
        if ch == 'p':
            shapes.append(capsule(x + stroke / 2, top, x + stroke / 2, desc, stroke))
            shapes.append(ring(x + r + stroke / 2, cy, r - stroke / 2, stroke))
            w = 2 * r + stroke
        elif ch == 'e':
            shapes.append(arc(x + r, cy, r - stroke / 2, stroke, 35, 360))
            shapes.append(capsule(x + stroke / 2, cy, x + 2 * r - stroke / 2, cy, stroke * 0.9))
            w = 2 * r
        elif ch == 'l':
            shapes.append(capsule(x + stroke / 2, asc, x + stroke / 2, baseline - stroke / 2, stroke))
            w = stroke
        elif ch == 'n' or ch == 'm':
            shapes.append(capsule(x + stroke / 2, top + stroke / 2, x + stroke / 2,
                                  baseline - stroke / 2, stroke))
            hump = r * (0.82 if ch == 'm' else 1.0)
            bumps = 2 if ch == 'm' else 1
            bx = x
            for _ in range(bumps):
                shapes.append(arc(bx + hump, top + hump, hump - stroke / 2, stroke, 180, 360))
                shapes.append(capsule(bx + 2 * hump - stroke / 2, top + hump, bx + 2 * hump - stroke / 2,
                                      baseline - stroke / 2, stroke))
                bx += 2 * hump - stroke
            w = bx - x + stroke
        elif ch == 'u':
            shapes.append(arc(x + r, baseline - r, r - stroke / 2, stroke, 0, 180))
            shapes.append(capsule(x + stroke / 2, top + stroke / 2, x + stroke / 2, baseline - r, stroke))
            shapes.append(capsule(x + 2 * r - stroke / 2, top + stroke / 2, x + 2 * r - stroke / 2,
                                  baseline - stroke / 2, stroke))
            w = 2 * r
        elif ch == 'o':
            shapes.append(ring(x + r, cy, r - stroke / 2, stroke))
            w = 2 * r
        elif ch == 'v':
            shapes.append(polyline([(x + stroke / 2, top + stroke / 2), (x + r, baseline - stroke / 2),
                                    (x + 2 * r - stroke / 2, top + stroke / 2)], stroke))
            w = 2 * r
        elif ch == 'i':
            shapes.append(capsule(x + stroke / 2, top + stroke / 2, x + stroke / 2,
                                  baseline - stroke / 2, stroke))
            shapes.append(circle(x + stroke / 2, asc + stroke * 0.7, stroke * 0.68))
            w = stroke
        elif ch == 'x':
            shapes.append(capsule(x + stroke / 2, top + stroke / 2, x + 1.7 * r - stroke / 2,
                                  baseline - stroke / 2, stroke))
            shapes.append(capsule(x + 1.7 * r - stroke / 2, top + stroke / 2, x + stroke / 2,
                                  baseline - stroke / 2, stroke))
            w = 1.7 * r
        else:
            raise ValueError('no letter ' + ch)
        x += w + gap
    return shapes, x


def draw_word(c, text, x, baseline, xh, stroke, gap, paint):
    shapes, end = letters(text, x, baseline, xh, stroke, gap)
    box = (x - stroke, baseline - xh * 1.6, end + stroke, baseline + xh * 0.6)
    c.draw(union(*shapes), paint, box)
    return end

# ---- backgrounds -------------------------------------------------------------------------------


def network(c, x0, x1, y0, y1, count, seed, alpha):
    """A faint constellation of nodes and links (deterministic)."""
    state = seed

    def rnd():
        nonlocal state
        state = (state * 1103515245 + 12345) & 0x7fffffff
        return state / 0x7fffffff
    nodes = [(x0 + rnd() * (x1 - x0), y0 + rnd() * (y1 - y0)) for _ in range(count)]
    for i, (ax, ay) in enumerate(nodes):
        near = sorted(nodes[i + 1:], key=lambda p: (p[0] - ax) ** 2 + (p[1] - ay) ** 2)[:2]
        for bx, by in near:
            if math.hypot(bx - ax, by - ay) > (x1 - x0) * 0.3:
                continue
            fade = alpha * (0.35 + 0.65 * (ax - x0) / (x1 - x0))
            c.draw(capsule(ax, ay, bx, by, 1.1), SKY + (int(255 * fade),),
                   (min(ax, bx) - 2, min(ay, by) - 2, max(ax, bx) + 2, max(ay, by) + 2))
    for ax, ay in nodes:
        fade = alpha * (0.5 + (ax - x0) / (x1 - x0))
        rr = 1.6 + 1.4 * ((ax * 7 + ay * 3) % 10) / 10.0
        c.draw(circle(ax, ay, rr), SKY + (int(255 * min(1.0, fade * 1.6)),),
               (ax - rr - 2, ay - rr - 2, ax + rr + 2, ay + rr + 2))


def banner():
    w, h = 1024, 80
    c = Canvas(w, h)
    c.draw(lambda x, y: -1.0, linear(NAVY_DARK, NAVY, 0, 0, w, 0))
    c.draw(lambda x, y: -1.0, linear((255, 255, 255, 14), (255, 255, 255, 0), 0, 0, 0, h * 0.55),
           (0, 0, w, h * 0.55))
    network(c, 520, 1012, 8, 66, 34, 7, 0.28)
    c.composite(logo(56), 18, 11)
    draw_word(c, 'vumo', 92, 30, 10, 2.2, 1.6, SKY)
    draw_word(c, 'pelnix', 91, 62, 21, 5.0, 3.0, WHITE)
    # the accent line that closes the banner
    c.draw(lambda x, y: -1.0, linear(LIME, LIME + (0,), 0, 0, w, 0), (0, h - 3, w, h))
    return c


def welcome():
    w, h = 500, 350
    c = Canvas(w, h)
    c.draw(lambda x, y: -1.0, linear(NAVY_DARK, (22, 44, 71), 0, 0, 0, h))
    # broad arcs rising from the lower right corner, like a call answered
    for k, r in enumerate((120, 175, 230, 285, 340)):
        c.draw(ring(520, 380, r, 1.6), SKY + (int(48 - 7 * k),))
    network(c, 300, 490, 20, 130, 16, 11, 0.22)
    c.composite(logo(64), 50, 44)
    draw_word(c, 'vumo', 130, 66, 11, 2.4, 1.8, SKY)
    draw_word(c, 'pelnix', 129, 102, 24, 5.6, 3.4, WHITE)
    c.draw(capsule(50, 130, 450, 130, 1.2), linear(LIME + (170,), LIME + (0,), 50, 0, 450, 0),
           (48, 127, 452, 133))
    return c

# ---- the action buttons' pictures (40 x 40) -----------------------------------------------------


def glyph_connect(s):
    g = 20 * s
    return union(ring(g, g, 13 * s, 2.6 * s), ellipse_ring(g, g, 5.6 * s, 13 * s, 2.4 * s),
                 capsule(7.5 * s, g, 32.5 * s, g, 2.4 * s),
                 capsule(10.5 * s, 12.5 * s, 29.5 * s, 12.5 * s, 2.2 * s),
                 capsule(10.5 * s, 27.5 * s, 29.5 * s, 27.5 * s, 2.2 * s))


def glyph_share(s):
    back = union(rounded_rect(5 * s, 9 * s, 18 * s, 15 * s, 2 * s),
                 rounded_rect(5 * s, 12 * s, 35 * s, 31 * s, 2.5 * s))
    front = rounded_rect(5 * s, 16 * s, 35 * s, 32 * s, 2.5 * s)
    links = union(capsule(15 * s, 24 * s, 25 * s, 20 * s, 1.8 * s),
                  capsule(15 * s, 24 * s, 25 * s, 28 * s, 1.8 * s))
    nodes = union(circle(15 * s, 24 * s, 2.6 * s), circle(25 * s, 20 * s, 2.6 * s),
                  circle(25 * s, 28 * s, 2.6 * s))
    return [(subtract(back, front), 0.55), (subtract(front, union(links, nodes)), 1.0)]


def glyph_config(s):
    g = 20 * s
    teeth = [capsule(g + 9 * s * math.cos(a), g + 9 * s * math.sin(a),
                     g + 14 * s * math.cos(a), g + 14 * s * math.sin(a), 5.4 * s)
             for a in (math.radians(22.5 + 45 * k) for k in range(8))]
    body = union(circle(g, g, 11 * s), *teeth)
    return subtract(body, circle(g, g, 4.6 * s))


def glyph_detail(s):
    page = rounded_rect(8 * s, 5 * s, 29 * s, 34 * s, 3 * s)
    lines = union(*[capsule(12.5 * s, y * s, 24.5 * s, y * s, 2.2 * s) for y in (12, 17.5, 23)])
    lens = union(ring(27 * s, 27 * s, 5.6 * s, 2.8 * s), capsule(31 * s, 31 * s, 35 * s, 35 * s, 3.4 * s))
    lens_clear = circle(27 * s, 27 * s, 8.8 * s)
    return [(subtract(outline(page, 2.6 * s), lens_clear), 1.0), (subtract(lines, lens_clear), 1.0),
            (lens, 1.0)]


def glyph_refresh(s):
    g = 20 * s
    a = arc(g, g, 12 * s, 3 * s, 35, 300)
    ang = math.radians(300)
    tip_x, tip_y = g + 12 * s * math.cos(ang), g + 12 * s * math.sin(ang)
    head = polygon([(tip_x + 1 * s, tip_y - 6.8 * s), (tip_x + 8.8 * s, tip_y + 1.8 * s),
                    (tip_x - 2.4 * s, tip_y + 4.4 * s)])
    return union(a, head)


def button_picture(glyph, state):
    size = 40
    c = Canvas(size, size)
    plate = rounded_rect(1, 1, 39, 39, 9)
    if state == 'hover':
        c.draw(plate, (255, 255, 255, 34))
        c.draw(outline(plate, 1.2), (255, 255, 255, 60))
    elif state == 'pressed':
        c.draw(plate, (0, 0, 0, 60))
        c.draw(outline(plate, 1.2), LIME + (150,))
    parts = glyph(1.0)
    if not isinstance(parts, list):
        parts = [(parts, 1.0)]
    colour = {'normal': WHITE, 'hover': WHITE, 'pressed': (225, 240, 200), 'disabled': GREY}[state]
    alpha = 0.55 if state == 'disabled' else 1.0
    dy = 1 if state == 'pressed' else 0
    for shape, opacity in parts:
        moved = (lambda sh: (lambda x, y: sh(x, y - dy)))(shape)
        c.draw(moved, colour, opacity=opacity * alpha)
    if state == 'hover':
        # a lime spark marks the picture under the pointer
        c.draw(circle(33, 7, 2.6), LIME)
    return c

# ---- status icons of the server list (16 x 16) --------------------------------------------------


def status_icon(kind):
    c = Canvas(16, 16)
    colour = {'unknown': STATUS_GREY, 'latest': GREEN, 'failed': RED, 'reminder': AMBER}[kind]
    c.draw(circle(8, 8, 7.3), linear(mix(colour, WHITE, 0.18), mix(colour, (0, 0, 0), 0.12), 0, 1, 0, 15))
    if kind == 'unknown':
        mark = capsule(4.8, 8, 11.2, 8, 2.0)
    elif kind == 'latest':
        mark = polyline([(4.6, 8.3), (7.0, 10.7), (11.4, 5.6)], 1.9)
    elif kind == 'failed':
        mark = union(capsule(5.4, 5.4, 10.6, 10.6, 1.9), capsule(10.6, 5.4, 5.4, 10.6, 1.9))
    else:
        mark = union(capsule(8, 11.6, 8, 4.8, 1.9), polyline([(4.9, 7.6), (8, 4.5), (11.1, 7.6)], 1.9))
    c.draw(mark, WHITE)
    return c

# ---- dialog icons (48 x 48) ----------------------------------------------------------------------


def dialog_icon(kind):
    c = Canvas(48, 48)
    if kind == 'question':
        c.draw(circle(24, 24, 21), linear((78, 150, 220), BLUE_DEEP, 0, 3, 0, 45))
        c.draw(arc(24, 18.5, 6.5, 4.2, 180, 60), WHITE)
        c.draw(polyline([(27.2, 24.2), (24, 27.5), (24, 29.5)], 4.2), WHITE)
        c.draw(circle(24, 36, 2.7), WHITE)
    elif kind == 'warning':
        tri = polygon([(24, 5), (44, 41), (4, 41)])
        c.draw(lambda x, y: tri(x, y) - 2.5, linear((250, 190, 70), (226, 140, 26), 0, 4, 0, 44))
        c.draw(capsule(24, 17, 24, 29, 4.4), WHITE)
        c.draw(circle(24, 35.6, 2.7), WHITE)
    elif kind == 'login':
        c.draw(arc(24, 19, 9.5, 4.6, 180, 360), (120, 140, 165))
        c.draw(capsule(14.5, 19, 14.5, 24, 4.6), (120, 140, 165))
        c.draw(capsule(33.5, 19, 33.5, 24, 4.6), (120, 140, 165))
        body = rounded_rect(8, 22, 40, 44, 5)
        c.draw(body, linear((62, 140, 210), BLUE_DEEP, 0, 22, 0, 44))
        c.draw(union(circle(24, 30.5, 3.4), capsule(24, 31, 24, 37, 2.8)), LIME)
    return c

# ---- main ------------------------------------------------------------------------------------------


BUTTONS = {
    'connect': glyph_connect,
    'share': glyph_share,
    'config': glyph_config,
    'detail': glyph_detail,
    'refresh': glyph_refresh,
}
BUTTON_STATES = {'normal': '', 'hover': '_hover', 'pressed': '_pressed', 'disabled': '_disabled'}
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def write_desktop_icons(root, name):
    for size in ICON_SIZES:
        write_png(os.path.join(root, 'hicolor', '%dx%d' % (size, size), 'apps', name + '.png'),
                  logo(size))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', default=os.path.join(here, '..', 'res'))
    ap.add_argument('--preview', help='also write a contact sheet of the small pictures')
    ap.add_argument('--icons', help='write only the desktop icon in every size under this folder')
    ap.add_argument('--icon-name', default='pelnix')
    args = ap.parse_args()
    if args.icons:
        write_desktop_icons(os.path.abspath(args.icons), args.icon_name)
        return
    res = os.path.abspath(args.out)
    img = os.path.join(res, 'img')

    write_png(os.path.join(res, 'GeneralPelnix.png'), logo(64))
    write_png(os.path.join(res, '4.0', 'banner.png'), banner())
    write_bmp(os.path.join(img, 'WelcomeInit.bmp'), welcome(), NAVY_DARK)
    sheet = []
    for name, glyph in BUTTONS.items():
        for state, suffix in BUTTON_STATES.items():
            pic = button_picture(glyph, state)
            write_png(os.path.join(img, 'btn_%s%s.png' % (name, suffix)), pic)
            sheet.append(pic)
    for kind in ('unknown', 'latest', 'failed', 'reminder'):
        icon = status_icon(kind)
        write_ico(os.path.join(img, kind + '.ico'), icon)
        write_png(os.path.join(img, kind + '.png'), icon)
        sheet.append(icon)
    for kind in ('question', 'warning', 'login'):
        icon = dialog_icon(kind)
        write_png(os.path.join(img, 'dlg_%s.png' % kind), icon)
        sheet.append(icon)

    if args.preview:
        cols = 8
        cell = 56
        rows = (len(sheet) + cols - 1) // cols
        board = Canvas(cols * cell, rows * cell, NAVY)
        for i, pic in enumerate(sheet):
            x = (i % cols) * cell + (cell - pic.w) // 2
            y = (i // cols) * cell + (cell - pic.h) // 2
            board.composite(pic, x, y)
        write_png(args.preview, board)


if __name__ == '__main__':
    main()
