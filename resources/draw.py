#!/usr/bin/env python3
"""Draws the launcher's pictures, written beside this file: background.bmp
(1000 x 520, 24 bits), the same scene drawn for scaled displays as
background-144.png (1500 x 780) and background-192.png (2000 x 1040), and
launcher.ico (16 to 256 pixels, 32-bit PNG images).

Python 3 standard library only, and deterministic: every random choice comes
from fixed seeds, so running it again gives the same pixels (the same bytes with
the same zlib; another libm may move a few pixels by one step). The build uses
the committed files; run this only to remake them (about 20 s for the 1x
picture, 45 s and 80 s for the others):
    python3 resources/draw.py            # everything
    python3 resources/draw.py 2 --no-icon
"""

import math
import os
import random
import struct
import zlib

W, H = 1000, 520
HERE = os.path.dirname(os.path.abspath(__file__))

# Where the window draws over the picture (client pixels). The picture keeps
# these places dark so that cream, ivory and amber texts stay readable.
TITLE_ZONE = (30, 8, 400, 124)
STATUS_ZONE = (690, 34, 968, 94)
PANEL_TITLE_ZONE = (30, 112, 410, 148)
COLUMN_ZONE = (690, 142, 968, 448)
BOTTOM_ZONE = (30, 440, 968, 510)

MOON = (528.0, 50.0)


# ---------------------------------------------------------------- helpers

def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smooth(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return (c1[0] + (c2[0] - c1[0]) * t,
            c1[1] + (c2[1] - c1[1]) * t,
            c1[2] + (c2[2] - c1[2]) * t)


def hash01(ix, iy, seed):
    """A repeatable pseudo-random value in [0, 1] for a lattice point."""
    n = (ix * 374761393 + iy * 668265263 + seed * 1442695041) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    n ^= n >> 16
    return (n & 0xFFFF) / 65535.0


def value_noise(x, y, seed):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    a = hash01(ix, iy, seed)
    b = hash01(ix + 1, iy, seed)
    c = hash01(ix, iy + 1, seed)
    d = hash01(ix + 1, iy + 1, seed)
    return lerp(lerp(a, b, fx), lerp(c, d, fx), fy)


def fbm(x, y, seed, octaves=4):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amp * value_noise(x, y, seed + o * 17)
        norm += amp
        amp *= 0.5
        x *= 2.03
        y *= 2.03
    return total / norm


class Field:
    """fbm noise sampled on a coarse grid and interpolated: cheap per pixel."""

    def __init__(self, scale_x, scale_y, seed, octaves=4, step=4):
        self.step = step
        self.gw = W // step + 2
        self.gh = H // step + 2
        self.grid = [fbm(gx * step / scale_x, gy * step / scale_y, seed, octaves)
                     for gy in range(self.gh) for gx in range(self.gw)]

    def at(self, x, y):
        fx, fy = x / self.step, y / self.step
        ix, iy = int(fx), int(fy)
        ix = min(max(ix, 0), self.gw - 2)
        iy = min(max(iy, 0), self.gh - 2)
        tx, ty = clamp(fx - ix), clamp(fy - iy)
        g, i = self.grid, iy * self.gw + ix
        top = g[i] + (g[i + 1] - g[i]) * tx
        bot = g[i + self.gw] + (g[i + self.gw + 1] - g[i + self.gw]) * tx
        return top + (bot - top) * ty


class Canvas:
    """Three float planes (0..255) with the few ways of painting we need.

    The scene is laid out in the window's logical pixels (W x H); the canvas
    has `scale` pixels for each of them, so that the picture can be drawn for
    displays scaled to 150 % and 200 % as sharply as at 100 %. Drawing code
    walks the canvas's own pixels with rows() and cols(), which give each one
    with its centre in logical coordinates, and turns a signed distance to an
    edge (logical pixels) into coverage with aa(). At scale 1 they are the
    plain loops and clamp(d + 0.5)."""

    def __init__(self, scale=1):
        self.s = scale
        self.w, self.h = int(round(W * scale)), int(round(H * scale))
        self.r = [0.0] * (self.w * self.h)
        self.g = [0.0] * (self.w * self.h)
        self.b = [0.0] * (self.w * self.h)

    def _span(self, lo, hi, size):
        # Pixels whose centres lie on logical pixels lo .. hi - 1 (pixel k of
        # the logical grid spans k - 0.5 .. k + 0.5).
        s = self.s
        first = max(0, math.ceil(lo * s - 0.5 + 1e-9)) if s != 1 else max(0, lo)
        last = min(size, math.ceil(hi * s - 0.5 + 1e-9)) if s != 1 else min(size, hi)
        for p in range(first, last):
            yield p, (p + 0.5) / s - 0.5

    def rows(self, lo, hi):
        """(row, logical y) for the canvas rows over logical rows lo .. hi - 1."""
        return self._span(lo, hi, self.h)

    def cols(self, lo, hi):
        """(column, logical x) for the canvas columns over logical columns lo .. hi - 1."""
        return self._span(lo, hi, self.w)

    def aa(self, d):
        """Coverage of a pixel whose centre lies d logical pixels inside an edge."""
        return clamp(d * self.s + 0.5)

    def blend(self, i, col, a):
        if a <= 0.0:
            return
        self.r[i] += (col[0] - self.r[i]) * a
        self.g[i] += (col[1] - self.g[i]) * a
        self.b[i] += (col[2] - self.b[i]) * a

    def screen(self, i, col, a):
        # Light added without blowing out: 255 - (255 - base)(255 - light)/255
        self.r[i] = 255.0 - (255.0 - self.r[i]) * (1.0 - clamp(col[0] * a / 255.0))
        self.g[i] = 255.0 - (255.0 - self.g[i]) * (1.0 - clamp(col[1] * a / 255.0))
        self.b[i] = 255.0 - (255.0 - self.b[i]) * (1.0 - clamp(col[2] * a / 255.0))

    def glow(self, cx, cy, sigma, col, strength):
        """A soft gaussian light, screened over the picture."""
        rad = sigma * 3.2
        x0, x1 = int(cx - rad), int(cx + rad) + 2
        y0, y1 = int(cy - rad), int(cy + rad) + 2
        inv = 1.0 / (2.0 * sigma * sigma)
        for yp, y in self.rows(y0, y1):
            dy2 = (y - cy) ** 2
            row = yp * self.w
            for xp, x in self.cols(x0, x1):
                a = strength * math.exp(-((x - cx) ** 2 + dy2) * inv)
                if a > 0.002:
                    self.screen(row + xp, col, a)


# ---------------------------------------------------------------- the scene

def sky(c):
    top = (9, 11, 30)
    mid = (30, 33, 68)
    low = (92, 72, 96)
    dusk = (176, 128, 104)
    mx, my = MOON
    for yp, y in c.rows(0, H):
        t = y / 132.0
        if t < 0.5:
            base = mix(top, mid, smooth(0.0, 0.5, t))
        elif t < 0.85:
            base = mix(mid, low, smooth(0.5, 0.85, t))
        else:
            base = mix(low, dusk, smooth(0.85, 1.05, t))
        row = yp * c.w
        for xp, x in c.cols(0, W):
            # The sky is brightest around the moon and darkens toward the
            # corners, where the canopy closes in over the title and status.
            dx = (x - mx) / 330.0
            side = math.exp(-dx * dx * 1.6)
            k = 0.35 + 0.65 * side
            c.r[row + xp] = base[0] * k
            c.g[row + xp] = base[1] * k
            c.b[row + xp] = base[2] * k * (0.9 + 0.1 * side)


def moon_and_rings(c):
    mx, my = MOON
    # Wide, faint halo first, then the rings of light spreading like a beat.
    c.glow(mx, my, 70, (120, 110, 150), 0.30)
    c.glow(mx, my, 26, (240, 220, 190), 0.45)
    rings = [(34, 0.26), (54, 0.18), (74, 0.12), (94, 0.08), (114, 0.05)]
    reach = 130
    for yp, y in c.rows(int(my - reach), int(my + reach) + 1):
        row = yp * c.w
        for xp, x in c.cols(int(mx - reach), int(mx + reach) + 1):
            d = math.hypot(x - mx, y - my)
            i = row + xp
            a = 0.0
            for r, s in rings:
                e = d - r
                if -3.0 < e < 3.0:
                    a += s * math.exp(-e * e / 2.2)
            if a > 0.003:
                c.screen(i, (255, 214, 150), a)
            if d < 17.5:
                # The disc, slightly shaded toward the lower left.
                edge = clamp((17.5 - d) * c.s)
                shade = 0.93 + 0.07 * ((x - mx) + (my - y)) / 17.5
                shade *= 0.9 + 0.1 * fbm((x - mx) / 7.0, (y - my) / 7.0, 21, 3)
                c.blend(i, (252 * shade, 243 * shade, 219 * shade), edge)


def stars(c, rnd):
    """Faint stars in the sky; the canopy drawn later hides most of them."""
    for _ in range(90):
        x, y = rnd.uniform(300, 760), rnd.uniform(2, 120)
        if math.hypot(x - MOON[0], y - MOON[1]) < 45:
            continue
        s = rnd.uniform(0.25, 0.7) * (1.0 - y / 160.0)
        c.glow(x, y, 0.55, (235, 232, 255), s)


def ridge(x, base, amps, seed):
    v = base
    for k, (amp, period) in enumerate(amps):
        phase = hash01(k, 3, seed) * 6.283
        v += amp * math.sin(x / period * 6.283 + phase)
    return v


def hills(c, haze):
    layers = [
        # base line, waves, colour, colour at the foot, seed
        (113, [(7, 410), (4, 150), (1.5, 47)], (88, 78, 112), (120, 96, 112), 1),
        (128, [(9, 330), (3.5, 120), (1.5, 39)], (54, 56, 88), (78, 72, 96), 2),
        (140, [(6, 260), (3, 95), (1.2, 31)], (34, 40, 62), (52, 54, 76), 3),
    ]
    for base, waves, col, foot, seed in layers:
        for xp, x in c.cols(0, W):
            top = ridge(x, base, waves, seed)
            y0 = int(top)
            for yp, y in c.rows(y0, 175):
                cov = c.aa(y + 0.5 - top)
                t = smooth(top, top + 40, y)
                col_y = mix(col, foot, t * 0.5)
                c.blend(yp * c.w + xp, col_y, cov)
        # Mist lying in the valley in front of each range.
        for yp, y in c.rows(base - 6, base + 40):
            row = yp * c.w
            for xp, x in c.cols(0, W):
                top = ridge(x, base, waves, seed)
                under = y - top
                if under < -2:
                    continue
                m = math.exp(-((under - 12) / 10.0) ** 2) * (0.35 + 0.65 * haze.at(x, y))
                glow = math.exp(-((x - MOON[0]) / 260.0) ** 2)
                c.screen(row + xp, (150, 136, 170), m * (0.10 + 0.22 * glow))


def treeline(c):
    """The far edge of the forest: a band of round crowns on the horizon."""
    rnd = random.Random(7)
    crowns = []
    x = -20.0
    while x < W + 20:
        crowns.append((x, 146 + rnd.uniform(-4, 4), rnd.uniform(7, 15)))
        x += rnd.uniform(6, 14)
    col = (22, 29, 40)
    for yp, y in c.rows(120, 200):
        row = yp * c.w
        for xp, x in c.cols(0, W):
            a = 0.0
            if y >= 151.5:
                a = 1.0
            else:
                for cx, cy, r in crowns:
                    if abs(cx - x) < r + 1:
                        d = math.hypot(x - cx, (y - cy) * 1.25)
                        a = max(a, c.aa(r - d))
                        if a >= 1.0:
                            break
            if a > 0.0:
                c.blend(row + xp, col, a)


def meadow(c, grass):
    """The clearing's floor, from the forest edge to the foreground."""
    far = (22, 30, 37)
    near = (8, 13, 12)
    for yp, y in c.rows(152, H):
        t = max(0.0, y - 152) / (H - 152)
        base = mix(far, near, smooth(0.0, 1.0, t ** 0.7))
        row = yp * c.w
        for xp, x in c.cols(0, W):
            n = grass.at(x, y)
            # A pool of moonlight on the grass in the middle of the clearing.
            px, py = (x - 430) / 300.0, (y - 300) / 110.0
            pool = math.exp(-(px * px + py * py))
            # The deep forest on the right keeps the clearing's shade.
            k = (0.8 + 0.4 * n) * (1.0 - 0.45 * smooth(560.0, 800.0, x))
            c.r[row + xp] = base[0] * k + 22 * pool
            c.g[row + xp] = base[1] * k + 30 * pool
            c.b[row + xp] = base[2] * k + 28 * pool


def trunk(c, x_base, y_base, w_base, w_top, lean, col, rim, rim_side, bark, fade=None):
    """A tall trunk from y_base up past the top edge, lit on one side."""
    flare = w_base * 0.9
    for yp, y in c.rows(0, int(y_base + 3)):
        up = y_base - y
        cx = x_base + lean * up + 2.5 * math.sin(y / 53.0 + x_base)
        hw = lerp(w_base, w_top, clamp(up / y_base)) / 2.0
        hw *= 1.0 + 0.9 * math.exp(-max(up, 0.0) / flare)
        alpha = 1.0 if fade is None else fade(y)
        row = yp * c.w
        for xp, x in c.cols(int(cx - hw - 2), int(cx + hw + 3)):
            d = abs(x - cx)
            cov = c.aa(hw - d)
            if up < 2:
                cov *= clamp(up / 2.0 + 0.5)
            if cov <= 0.0:
                continue
            u = (x - cx) / hw
            # Round shading across the trunk, with a rim of moonlight.
            shade = 0.72 + 0.28 * math.sqrt(max(0.0, 1.0 - u * u))
            stripe = 0.86 + 0.28 * bark.at(x, y)
            lit = smooth(0.35, 0.95, u * rim_side) * clamp(1.0 - y / 560.0)
            col_p = (col[0] * shade * stripe + rim[0] * lit,
                     col[1] * shade * stripe + rim[1] * lit,
                     col[2] * shade * stripe + rim[2] * lit)
            c.blend(row + xp, col_p, cov * alpha)


def fog(c, haze):
    """Ground mist drifting between the trunks."""
    for yp, y in c.rows(150, 420):
        band = math.exp(-((y - 245) / 70.0) ** 2)
        row = yp * c.w
        for xp, x in c.cols(0, W):
            n = haze.at(x * 0.7, y * 1.8)
            a = band * smooth(0.35, 0.85, n) * 0.22
            if a > 0.003:
                c.screen(row + xp, (110, 130, 150), a)


def fog_low(c, haze):
    """A second, nearer bank of mist in which the middle trunks stand."""
    for yp, y in c.rows(200, 440):
        band = math.exp(-((y - 300) / 55.0) ** 2)
        row = yp * c.w
        for xp, x in c.cols(0, W):
            n = haze.at(x * 0.9 + 300, y * 1.5)
            a = band * (0.3 + 0.7 * smooth(0.3, 0.8, n)) * 0.18
            c.screen(row + xp, (100, 122, 140), a)


def shafts(c):
    """Soft beams of moonlight falling through the gaps in the canopy."""
    beams = [(450, 0.55, 26, 0.070), (545, 0.42, 18, 0.055), (610, 0.30, 30, 0.050),
             (390, 0.62, 14, 0.045)]
    for yp, y in c.rows(60, 460):
        row = yp * c.w
        fall = smooth(60, 120, y) * (1.0 - smooth(300, 460, y))
        for x0, slope, width, s in beams:
            cx = x0 - slope * (y - 60)
            hw = width * (1.0 + (y - 60) / 300.0)
            for xp, x in c.cols(int(cx - hw * 2), int(cx + hw * 2)):
                e = (x - cx) / hw
                a = s * fall * math.exp(-e * e * 2.0)
                if a > 0.002:
                    c.screen(row + xp, (200, 215, 220), a)


def leaf(c, cx, cy, length, width, angle, col, alpha=1.0):
    """A pointed leaf: widest in the middle, sharp at both ends."""
    ca, sa = math.cos(angle), math.sin(angle)
    reach = length + 1
    for yp, y in c.rows(int(cy - reach), int(cy + reach) + 1):
        row = yp * c.w
        for xp, x in c.cols(int(cx - reach), int(cx + reach) + 1):
            dx, dy = x - cx, y - cy
            u = (dx * ca + dy * sa) / length
            if u <= -1.0 or u >= 1.0:
                continue
            v = -dx * sa + dy * ca
            f = width * (1.0 - u * u) - abs(v)
            cov = c.aa(f)
            if cov > 0.0:
                c.blend(row + xp, col, cov * alpha)


def canopy_edge(x, edge):
    """Lower edge of the canopy at column x: low over the title and the status
    lines, lifting into an opening around the moon."""
    # Scalloped: the leaves hang in clumps rather than in a straight line.
    clumps = 16.0 * abs(math.sin(x / 52.0 + 0.7)) + 8.0 * abs(math.sin(x / 23.0))
    left = (138.0 + clumps) * (1.0 - smooth(330.0, 520.0, x))
    right = (122.0 + clumps) * smooth(620.0, 770.0, x)
    clear = math.exp(-((x - MOON[0]) / 70.0) ** 2)
    top = (16.0 + 8.0 * math.sin(x / 37.0)) * (1.0 - clear)
    wobble = (edge.at(x, 0) - 0.5) * 40.0 * (1.0 - 0.6 * clear)
    return max(left, right, top) + wobble


def canopy_mass(c, edge, holes):
    """The body of leaves: nearly black inside, with a few gaps of sky."""
    inner = (5, 10, 9)
    for yp, y in c.rows(0, 230):
        row = yp * c.w
        for xp, x in c.cols(0, W):
            b = canopy_edge(x, edge)
            cov = c.aa(b - y)
            if cov <= 0.0:
                continue
            depth = b - y
            # Gaps of sky near the edge, fewer deep inside the mass.
            h = holes.at(x, y)
            gap = smooth(0.66, 0.74, h) * (1.0 - smooth(20.0, 90.0, depth))
            cov *= 1.0 - gap
            n = edge.at(x * 3.1, y * 3.1)
            col = (inner[0] + 9 * n, inner[1] + 14 * n, inner[2] + 12 * n)
            c.blend(row + xp, col, cov)


def canopy_fringe(c, rnd, edge, count):
    """Single leaves hanging along the canopy's edge, some catching moonlight."""
    mx, my = MOON
    for _ in range(count):
        x = rnd.uniform(-10, W + 10)
        y = canopy_edge(x, edge) + rnd.gauss(0.0, 10.0) - 4.0
        d = math.hypot(x - mx, y - my)
        light = math.exp(-(d / 230.0) ** 2) * rnd.uniform(0.2, 1.0)
        col = mix((6, 11, 10), (40, 62, 58), light)
        col = tuple(v * rnd.uniform(0.8, 1.2) for v in col)
        length = rnd.uniform(6.0, 13.0)
        droop = 1.5708 + rnd.uniform(-0.9, 0.9)
        leaf(c, x, y, length, length * rnd.uniform(0.3, 0.42), droop, col)


def canopy_leaves(c, rnd, edge, count):
    """Leaves all through the canopy's body, so it reads as foliage."""
    placed = 0
    while placed < count:
        x = rnd.uniform(-10, W + 10)
        b = canopy_edge(x, edge)
        if b < 4:
            continue
        y = rnd.uniform(-10, b)
        placed += 1
        d = math.hypot(x - MOON[0], y - MOON[1])
        light = math.exp(-(d / 200.0) ** 2) * rnd.uniform(0.0, 0.8)
        k = rnd.uniform(0.7, 1.5)
        col = mix((5 * k, 10 * k, 9 * k), (34, 54, 52), light)
        length = rnd.uniform(7.0, 14.0)
        leaf(c, x, y, length, length * rnd.uniform(0.3, 0.42), rnd.uniform(0, 3.1416), col)


def branch(c, points, w0, w1, col):
    """A tapering branch along a polyline, drawn as overlapping round dabs."""
    segs = list(zip(points, points[1:]))
    total = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in segs)
    done = 0.0
    for (ax, ay), (bx, by) in segs:
        n = max(1, int(math.hypot(bx - ax, by - ay) / 1.5))
        for k in range(n):
            t = k / n
            x, y = lerp(ax, bx, t), lerp(ay, by, t)
            r = lerp(w0, w1, (done + t * math.hypot(bx - ax, by - ay)) / total) / 2
            for yp, yy in c.rows(int(y - r - 1), int(y + r + 2)):
                for xp, xx in c.cols(int(x - r - 1), int(x + r + 2)):
                    cov = c.aa(r - math.hypot(xx - x, yy - y))
                    if cov > 0.0:
                        c.blend(yp * c.w + xp, col, cov)
        done += math.hypot(bx - ax, by - ay)


def blade(c, x, base, h, lean, width, col, tip):
    """One curved blade of grass, its upper part catching a little moonlight."""
    steps = max(2, int(h * c.s))
    for s in range(steps):
        t = s / steps
        yp = int(base * c.s - s)
        if not 0 <= yp < c.h:
            continue
        xx = x + lean * h * t * t
        hw = width * (1.0 - t) + 0.3
        col_t = mix(col, tip, smooth(0.55, 1.0, t))
        for xp, px in c.cols(int(xx - hw - 1), int(xx + hw + 2)):
            cov = c.aa(hw - abs(px - xx))
            if cov > 0.0:
                c.blend(yp * c.w + xp, col_t, cov)


def frond(c, x0, y0, length, bend, side, col):
    """A fern frond: a curving stem with leaflets that shrink toward its tip."""
    n = int(length / 5)
    for k in range(n):
        t = k / n
        x = x0 + side * length * 0.55 * t + side * bend * t * t
        y = y0 - length * (t - 0.45 * t * t)
        size = 11.0 * (1.0 - t) + 3.0
        for flip in (-1.0, 1.0):
            ang = math.atan2(-(length * (1 - 0.9 * t)), side * (length * 0.55 + 2 * bend * t))
            ang += flip * 1.1
            lx = x + math.cos(ang) * size * 0.8
            ly = y + math.sin(ang) * size * 0.8
            leaf(c, lx, ly, size, size * 0.32, ang, col)
        leaf(c, x, y, 3.0, 1.6, 0.0, col)


def foreground(c, rnd):
    """The near edge of the clearing: dark ground, grass and ferns, so the
    status line and the progress bar sit on shadow."""
    ground = (10, 15, 13)
    for yp, y in c.rows(400, H):
        row = yp * c.w
        a = smooth(400, 520, y) * 0.55
        for xp, x in c.cols(0, W):
            c.blend(row + xp, ground, a)
    col = (5, 9, 8)
    for _ in range(520):
        x = rnd.uniform(-10, W + 10)
        corner = x < 60 or x > 940
        h = rnd.uniform(18, 64) * (1.0 if corner else 0.7)
        blade(c, x, H + 2, h, rnd.uniform(-0.45, 0.45), rnd.uniform(1.0, 1.8), col,
              (26, 38, 40) if rnd.random() < 0.5 else (18, 26, 26))
    fern = (4, 8, 7)
    for x0, y0, length, bend, side in ((-6, 530, 150, 40, 1), (10, 540, 110, 50, 1),
                                       (1006, 530, 150, 40, -1), (985, 545, 120, 30, -1)):
        frond(c, x0, y0, length, bend, side, fern)


def bokeh(c, cx, cy, radius, col, strength):
    """An out-of-focus light near the viewer: a soft disc, a little brighter at its rim."""
    for yp, y in c.rows(int(cy - radius - 2), int(cy + radius + 3)):
        row = yp * c.w
        for xp, x in c.cols(int(cx - radius - 2), int(cx + radius + 3)):
            d = math.hypot(x - cx, y - cy)
            cov = clamp((radius - d) / 1.5 + 0.5)
            if cov > 0.0:
                a = strength * cov * (0.7 + 0.3 * smooth(radius * 0.5, radius, d))
                c.screen(row + xp, col, a)


def fireflies(c, rnd):
    """Warm motes of light: scattered ones, and a rising trail whose motes
    follow a four-beat pattern (one strong, three light)."""
    motes = []
    for _ in range(70):
        x, y = rnd.uniform(8, W - 8), rnd.uniform(150, 500)
        motes.append((x, y, rnd.uniform(0.6, 1.6), rnd.uniform(0.35, 0.9)))
    for _ in range(16):
        # Some in the margins and in the gap between panel and buttons.
        x = rnd.choice([rnd.uniform(6, 34), rnd.uniform(664, 696), rnd.uniform(966, 994)])
        motes.append((x, rnd.uniform(140, 470), rnd.uniform(0.7, 1.4), rnd.uniform(0.5, 1.0)))
    # The trail: from the clearing up toward the moon.
    for k in range(22):
        t = k / 21.0
        x = lerp(395, 640, t)
        y = 165 - 95 * math.sin(t * 2.6) + 10 * math.sin(t * 19.0)
        beat = k % 4 == 0
        motes.append((x, y, 1.6 if beat else 0.9, 0.95 if beat else 0.55))
    for x, y, size, strength in motes:
        if in_zone(x, y, 6):
            strength *= 0.25
        warm = (255, 196, 110) if hash01(int(x), int(y), 5) < 0.7 else (214, 240, 150)
        c.glow(x, y, 5.5 * size, warm, 0.22 * strength)
        c.glow(x, y, 1.2 * size, (255, 240, 200), 0.9 * strength)
    for x, y, r, s in ((16, 318, 13, 0.10), (984, 250, 15, 0.09), (978, 402, 10, 0.08),
                       (22, 410, 9, 0.07), (676, 120, 8, 0.06), (448, 150, 7, 0.05)):
        bokeh(c, x, y, r, (255, 190, 110), s)
    # A few glowing caps on the ground in the bottom corners.
    for x, y in ((12, 507), (23, 512), (31, 509), (972, 511), (983, 505), (990, 513)):
        c.glow(x, y, 5.0, (110, 230, 210), 0.35)
        c.glow(x, y, 1.3, (200, 255, 240), 0.8)


def fairy_ring(c):
    """A ring of glowing caps in the middle of the clearing, where the players
    would dance: evenly spaced like beats, every fourth one stronger."""
    cx, cy, rx, ry = 350.0, 345.0, 210.0, 40.0
    for yp, y in c.rows(int(cy - ry - 12), int(cy + ry + 13)):
        row = yp * c.w
        for xp, x in c.cols(int(cx - rx - 12), int(cx + rx + 13)):
            e = math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0
            a = 0.10 * math.exp(-(e * 9.0) ** 2)
            if a > 0.003:
                c.screen(row + xp, (120, 220, 190), a)
    for k in range(24):
        t = k / 24.0 * 2.0 * math.pi
        x, y = cx + rx * math.cos(t), cy + ry * math.sin(t)
        near = 0.6 + 0.4 * math.sin(t)  # the near side is bigger and brighter
        beat = k % 4 == 0
        col = (255, 200, 110) if beat else (130, 235, 205)
        c.glow(x, y, (4.0 if beat else 2.6) * near, col, 0.35 * near)
        c.glow(x, y, 1.0 * near, (255, 245, 220), 0.7 * near)


def in_zone(x, y, margin=0):
    for l, t, r, b in (TITLE_ZONE, STATUS_ZONE, PANEL_TITLE_ZONE, BOTTOM_ZONE):
        if l - margin <= x <= r + margin and t - margin <= y <= b + margin:
            return True
    l, t, r, b = COLUMN_ZONE
    return l <= x <= r and t <= y <= b


def rect_mask(x, y, zone, soft):
    l, t, r, b = zone
    dx = max(l - x, 0, x - r)
    dy = max(t - y, 0, y - b)
    return 1.0 - smooth(0.0, soft, math.hypot(dx, dy))


def shade_zones(c):
    """Deepen the shadow behind texts, softly, and darken the edges."""
    zones = [(TITLE_ZONE, 70, 0.35), (STATUS_ZONE, 70, 0.40), (PANEL_TITLE_ZONE, 50, 0.30),
             (COLUMN_ZONE, 60, 0.30), (BOTTOM_ZONE, 50, 0.35)]
    for yp, y in c.rows(0, H):
        row = yp * c.w
        vy = (y - H * 0.42) / (H * 0.75)
        for xp, x in c.cols(0, W):
            vx = (x - W * 0.5) / (W * 0.7)
            k = 1.0 - 0.55 * smooth(0.35, 1.0, math.sqrt(vx * vx + vy * vy))
            for zone, soft, depth in zones:
                m = rect_mask(x, y, zone, soft)
                if m > 0.0:
                    k *= 1.0 - depth * m
            i = row + xp
            c.r[i] *= k
            c.g[i] *= k
            c.b[i] *= k


def draw_background(scale=1):
    rnd = random.Random(2024)
    c = Canvas(scale)
    haze = Field(180.0, 60.0, 11)
    grass = Field(40.0, 14.0, 12)
    bark = Field(18.0, 90.0, 13, octaves=3)

    sky(c)
    stars(c, random.Random(5))
    moon_and_rings(c)
    hills(c, haze)
    treeline(c)
    meadow(c, grass)

    # Far trunks at the forest's edge, pale with distance.
    far = random.Random(31)
    for _ in range(26):
        x = far.choice([far.uniform(-10, 380), far.uniform(660, 1010)])
        trunk(c, x, far.uniform(156, 176), far.uniform(5, 9), far.uniform(3, 5),
              far.uniform(-0.02, 0.02), (30, 36, 48), (44, 48, 64), 1 if x < MOON[0] else -1,
              bark, fade=lambda y: 0.8 * (1.0 - smooth(120, 172, y)))
    fog(c, haze)
    # Middle trunks, standing in the clearing's edges.
    mid = random.Random(32)
    mids = []
    for x in [70, 150, 235, 300, 352, 715, 760, 812, 866, 930]:
        x += mid.uniform(-12, 12)
        y = mid.uniform(230, 300)
        mids.append((x, y))
        trunk(c, x, y, mid.uniform(14, 24), mid.uniform(8, 13),
              mid.uniform(-0.03, 0.03), (22, 26, 32), (46, 58, 70), 1 if x < MOON[0] else -1,
              bark, fade=lambda yy, foot=y: 1.0 - 0.8 * smooth(foot - 70, foot, yy))
    fog_low(c, haze)
    shafts(c)

    leaves = Field(60.0, 60.0, 14)
    holes = Field(14.0, 14.0, 15, octaves=3, step=2)
    canopy_mass(c, leaves, holes)
    canopy_leaves(c, rnd, leaves, 2600)
    canopy_fringe(c, rnd, leaves, 900)

    # Branches reaching from the near trunks into the canopy.
    branch(c, [(20, 130), (90, 72), (170, 40), (260, 22), (340, 18)], 12, 3, (7, 10, 10))
    twig = [(680, 170), (664, 118), (640, 84), (612, 62), (590, 40)]
    branch(c, twig, 9, 2, (7, 10, 10))
    tw = random.Random(41)
    for (ax, ay), (bx, by) in zip(twig[1:], twig[2:]):
        for k in range(5):
            t = k / 5.0
            x, y = lerp(ax, bx, t), lerp(ay, by, t)
            ang = math.atan2(by - ay, bx - ax) + tw.choice([-1, 1]) * tw.uniform(0.6, 1.2)
            size = tw.uniform(7, 11)
            leaf(c, x + math.cos(ang) * size, y + math.sin(ang) * size, size, size * 0.38,
                 ang, mix((6, 10, 9), (30, 46, 46), tw.uniform(0.2, 0.8)))
    branch(c, [(990, 170), (930, 100), (860, 60), (790, 38), (730, 30)], 12, 3, (7, 10, 10))

    # Near trunks framing the window.
    trunk(c, 14, 560, 58, 40, 0.015, (11, 13, 14), (40, 48, 56), 1, bark)
    trunk(c, 680, 560, 26, 18, -0.01, (12, 14, 15), (52, 62, 70), -1, bark)
    trunk(c, 992, 560, 56, 40, -0.02, (11, 13, 14), (36, 44, 50), -1, bark)

    fairy_ring(c)
    foreground(c, rnd)
    fireflies(c, rnd)
    shade_zones(c)
    return c


def dithered_rows(c, order):
    """Each row of the canvas as bytes, three per pixel in `order` of the
    planes, rounded with a fixed dither so that dark gradients do not band."""
    for y in range(c.h):
        row = y * c.w
        line = bytearray()
        for x in range(c.w):
            i = row + x
            d = hash01(x, y, 99) - 0.5
            for plane in order:
                line.append(min(255, max(0, int(plane[i] + d + 0.5))))
        yield bytes(line)


def write_bmp(path, c):
    row_bytes = c.w * 3  # 3000: already a multiple of 4, no padding
    rows = list(dithered_rows(c, (c.b, c.g, c.r)))
    pixels = b''.join(reversed(rows))  # bottom-up rows, BGR
    size_image = row_bytes * c.h
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + size_image, 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, c.w, c.h, 1, 24, 0, size_image, 3780, 3780, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + bytes(pixels))


# ---------------------------------------------------------------- the icon

def sd_vesica(px, py, half_len, half_width):
    """Signed distance to a pointed leaf (two circle arcs) along the x axis."""
    # Circles of radius r whose centres sit at (0, -/+ d) meet at (+-half_len, 0).
    r = (half_len * half_len + half_width * half_width) / (2.0 * half_width)
    d = r - half_width
    x, y = abs(py), abs(px)  # work with the leaf upright, mirrored into one quadrant
    if (y - half_len) * d > x * half_len:
        return math.hypot(x, y - half_len)
    return math.hypot(x + d, y) - r


def sd_arc(u, v, radius, span, width):
    """Signed distance to a round-ended arc of the given radius, centred on the
    +v axis and reaching span radians to either side of it."""
    r = math.hypot(u, v)
    ang = math.atan2(u, v)
    if abs(ang) <= span:
        return abs(r - radius) - width / 2.0
    end_u = math.sin(span) * radius * (1 if ang > 0 else -1)
    end_v = math.cos(span) * radius
    return math.hypot(u - end_u, v - end_v) - width / 2.0


def icon_rgba(n):
    """One icon image of n x n pixels, as RGBA rows. Shapes are signed distance
    functions in design units of a 256-pixel icon, so every size is drawn sharp
    at its own resolution; the smallest sizes drop the arcs and thicken lines."""
    px = 256.0 / n  # design units per pixel
    small = n <= 24
    arcs = [] if small else [(74.0, 0.62, 10.0)] if n <= 48 else [(72.0, 0.66, 9.0), (98.0, 0.52, 8.0)]
    half_len, half_wid = (100.0, 50.0) if small else (88.0, 40.0)
    wave_w = 13.0 if small else 6.5
    stem_w = 12.0 if small else 7.0
    rim_w = 0.0 if n <= 16 else 16.0 if small else 10.0
    c45 = math.sqrt(0.5)
    out = bytearray()
    for j in range(n):
        for i in range(n):
            dx = (i + 0.5) * px - 128.0
            dy = (j + 0.5) * px - 128.0
            dist = math.hypot(dx, dy)

            # Badge: a dark green disc, lighter toward the top, with a rim.
            cov_badge = clamp((124.0 - dist) / px + 0.5)
            col = mix((32, 78, 52), (7, 28, 18), clamp((dy + 120.0) / 240.0))
            if rim_w:
                rim = clamp((dist - (124.0 - rim_w)) / px + 0.5)
                col = mix(col, (62, 122, 82), rim * 0.6)

            # Leaf axis: u runs from the stem (lower left) to the tip (upper right).
            u = (dx - dy) * c45
            v = (dx + dy) * c45

            # Arcs of sound on both sides of the leaf.
            for radius, span, width in arcs:
                d_arc = min(sd_arc(u, v, radius, span, width), sd_arc(u, -v, radius, span, width))
                col = mix(col, (232, 168, 76), clamp(-d_arc / px + 0.5) * 0.85)

            d_leaf = sd_vesica(u, v, half_len, half_wid)
            su = clamp(u, -half_len - 28.0, -half_len + 12.0)
            d_stem = math.hypot(u - su, v) - stem_w
            cov_leaf = clamp(-min(d_leaf, d_stem) / px + 0.5)
            # Lit from the top: the upper half of the leaf is the lighter one.
            leaf_col = mix((255, 212, 120), (230, 146, 50), clamp((v + 30.0) / 60.0))

            # The midrib is a sound wave: a dark sine cut, kept inside the leaf.
            # Its swing dies away toward both ends, like a real midrib.
            amp = 17.0 if small else 15.0
            k = 2.0 * math.pi / (half_len * 0.95)
            t = u / half_len
            env = 1.0 - t * t
            wave_v = amp * math.sin(u * k) * env
            slope = amp * (k * math.cos(u * k) * env - math.sin(u * k) * 2.0 * t / half_len)
            d_wave = abs(v - wave_v) / math.sqrt(1.0 + slope * slope) - wave_w * (1.0 - 0.4 * t * t)
            d_wave = max(d_wave, abs(u) - half_len * 0.78)
            cov_wave = clamp(-d_wave / px + 0.5)
            leaf_col = mix(leaf_col, (20, 56, 34), cov_wave)
            col = mix(col, leaf_col, cov_leaf)

            alpha = max(cov_badge, cov_leaf)
            out += bytes((int(col[0] + 0.5), int(col[1] + 0.5), int(col[2] + 0.5),
                          int(alpha * 255 + 0.5)))
    return out


def png(n, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    raw = bytearray()
    for j in range(n):
        raw.append(0)  # filter type 0 on every row
        raw += rgba[j * n * 4:(j + 1) * n * 4]
    ihdr = struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
            + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def write_ico(path, sizes):
    images = [png(n, icon_rgba(n)) for n in sizes]
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for n, data in zip(sizes, images):
        dim = 0 if n >= 256 else n  # 0 means 256
        entries += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(head + entries + b''.join(images))


def write_png(path, c):
    """The canvas as an 8-bit RGB PNG. Each row is stored as its difference
    from the row above (PNG filter 2), which the smooth picture compresses
    about four times better than raw pixels."""
    raw = bytearray()
    above = bytes(c.w * 3)
    for line in dithered_rows(c, (c.r, c.g, c.b)):
        raw.append(2)
        raw += bytes((a - b) & 0xFF for a, b in zip(line, above))
        above = line
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    ihdr = struct.pack('>IIBBBBB', c.w, c.h, 8, 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
                + chunk(b'IEND', b''))


# What main() writes: the 96 DPI picture as the bitmap resource, the pictures
# for 150 % and 200 % displays as PNG resources (the launcher decodes them
# with the system's imaging component), and the icon.
PICTURES = {'1': ('background.bmp', 1, write_bmp),
            '1.5': ('background-144.png', 1.5, write_png),
            '2': ('background-192.png', 2, write_png)}


def main(argv):
    """draw.py [SCALE ...] [--no-icon]: the pictures at the scales given (1,
    1.5, 2; all three when none is), and the icon unless --no-icon."""
    scales = [a for a in argv if not a.startswith('--')] or list(PICTURES)
    for scale in scales:
        name, factor, write = PICTURES[scale]
        write(os.path.join(HERE, name), draw_background(factor))
    if '--no-icon' not in argv:
        write_ico(os.path.join(HERE, 'launcher.ico'), [16, 24, 32, 48, 64, 128, 256])


if __name__ == '__main__':
    import sys
    main(sys.argv[1:])
