#!/usr/bin/env python3
"""Checks tools/rsexp-plot against real reports and against files that are not.

    plot_test.py RSEXP RSEXP-PLOT SERIES

RSEXP is the built program, SERIES a series with enough values for a
picture (examples/nile.txt). The drawing is checked in the SVG itself: every
table point must sit where an affine map of its values puts it, and the line
must be the least-squares line of the table, with the report's H in the title.
A PNG is decoded and checked for its size and for the colours of the points
and of the line, not pixel by pixel. OUT is checked against what it must
never replace (the report, data, devices, links to them) and for the names
that lead to the caller's own descriptors (/dev/stdout), which get the picture
straight; the report is read within bounds (/dev/zero), and a signal to the
script ends the tools it started. Exits 77 (skipped) when gnuplot is missing.
"""
import math
import os
import random
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

RSEXP, PLOT, SERIES = map(os.path.abspath, sys.argv[1:4])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args, cwd=None, env=None):
    """The finished run; its returncode is None when it took more than a minute."""
    try:
        return subprocess.run(list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, None, "", "timed out")


def report_of(series_file, report_file):
    r = run(RSEXP, series_file, report_file)
    assert r.returncode == 0, r.stdout
    with open(report_file) as f:
        lines = f.read().split("\n")
    n = int(lines[0].split(": ")[1])
    table = [tuple(map(float, line.split(" "))) for line in lines[3:3 + n - 2]]
    h = lines[n + 2][len("H = "):]
    return table, h


def plots(svg):
    """Each plot's part of the SVG by its legend text, as first drawn."""
    found = {}
    starts = list(re.finditer(r'<g id="gnuplot_plot_\d+" ><title>([^<]*)</title>', svg))
    for i, m in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(svg)
        found.setdefault(m[1], svg[m.start():end])
    return found


POINTS, LINE = "R/S (mean R / mean S) at window length n", "least-squares line, slope H"
MEAN = "mean of the series and its copies"
BAND = "95% band of 100 shuffled copies (blocks of 1, seed 0)"  # of the hand-made curves' header


def band_part(found):
    """The band's legend text and part of the SVG, whatever copies it names."""
    return next(((k, v) for k, v in found.items() if k.startswith("95% band")), (None, ""))


def vertices(text):
    """Every x,y pair of a polygon's points or a path's M and L commands."""
    return [(float(x), float(y)) for x, y in re.findall(r"(-?\d+(?:\.\d+)?),(-?\d+(?:\.\d+)?)", text)]


def inside(svg, xy):
    """The pixels of XY inside the plot: the legend's samples lie below it."""
    _, _, top, bottom = plot_area(svg)
    return [p for p in xy if top - 1 <= p[1] <= bottom + 1]


def first_path(part):
    """The path a plot draws first in its part: its legend sample and its data."""
    found = re.search(r"d='(M[^']*)'", part)
    return found[1] if found else ""


def drawing(svg):
    """Pixel positions of the points and the ends of the line, in drawing order."""
    found = plots(svg)
    marks = re.findall(r"href='#gpPt\d+' transform='translate\(([-\d.]+),([-\d.]+)\)",
                       found.get(POINTS, ""))
    ends = inside(svg, vertices(first_path(found.get(LINE, ""))))
    return inside(svg, [(float(x), float(y)) for x, y in marks]), ends


def plot_area(svg):
    """Left, right, top and bottom of the plot in pixels: where the grid lines run."""
    xy = vertices(" ".join(re.findall(r'class="gridline"  d=\'([^\']*)\'', svg)))
    return min(x for x, _ in xy), max(x for x, _ in xy), min(y for _, y in xy), max(y for _, y in xy)


def check_fit(svg, drawn, case):
    """The axes fit what is drawn: on each side a margin of a few per cent of
    the plot, not the empty stretch to a round tic value, and nothing cut."""
    left, right, top, bottom = plot_area(svg)
    xs, ys = [p[0] for p in drawn], [p[1] for p in drawn]
    width, height = right - left, bottom - top
    margins = {"left": (min(xs) - left) / width, "right": (right - max(xs)) / width,
               "top": (min(ys) - top) / height, "bottom": (bottom - max(ys)) / height}
    check(all(0.01 <= m <= 0.045 for m in margins.values()),
          f"{case}: axes fit the data, margins {', '.join(f'{k} {v:.3f}' for k, v in margins.items())}")


def three_decimals(h):
    """H as the title shows it."""
    text = f"{float(h):.3f}"
    return text[1:] if text == "-0.000" else text


def affine(data, pixels):
    """Least-squares pixel = a * data + b, and the largest miss in pixels."""
    c = len(data)
    md, mp = sum(data) / c, sum(pixels) / c
    a = sum((d - md) * (p - mp) for d, p in zip(data, pixels)) / sum((d - md) ** 2 for d in data)
    b = mp - a * md
    return a, b, max(abs(a * d + b - p) for d, p in zip(data, pixels))


def tics(svg):
    """The labelled tics of the x and the y axis: (label, pixel of the tic
    mark) as drawn, the mark followed by its label."""
    found = {"middle": [], "end": []}
    for x, y, anchor, label in re.findall(
            r"d='M([-\d.]+),([-\d.]+) L[-\d.]+,[-\d.]+  '/>\s*<g transform=\"translate\([^)]*\)\"[^>]*"
            r"text-anchor=\"(middle|end)\">\s*<text><tspan[^>]*>([^<]*)</tspan>", svg):
        found[anchor].append((label, float(x if anchor == "middle" else y)))
    return found["middle"], found["end"]


def axis_maps(svg, case):
    """pixel = a * log10(value) + b for each axis, from its tic labels: the
    labels are numbers with thousands separators, and they must lie on a log
    scale. None when they do not."""
    maps = []
    for axis, labelled in zip("xy", tics(svg)):
        written = all(re.fullmatch(r"\d{1,3}(,\d{3})*(\.\d+)?", t) for t, _ in labelled)
        check(len(labelled) >= 2 and written,
              f"{case}: {axis} axis labelled in numbers with thousands separators: {[t for t, _ in labelled]}")
        if len(labelled) < 2 or not written:
            return None
        a, b, miss = affine([math.log10(float(t.replace(",", ""))) for t, _ in labelled],
                            [p for _, p in labelled])
        check(miss < 0.05, f"{case}: {axis} tics on a log scale (miss {miss:.3f} px)")
        maps.append((a, b))
    return maps


def distance(p, a, b):
    """From point P to the segment A B, in pixels."""
    (px, py), (ax, ay), (bx, by) = p, a, b
    dx, dy = bx - ax, by - ay
    t = 0 if dx == dy == 0 else max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def check_curve(case, got, want, closed):
    """A thinned curve: every vertex drawn is one of the figures WANT (in
    order, unless the path is CLOSED: a polygon runs along one edge and back
    along the other), and every figure lies within a pixel of the path."""
    def near(p, q):
        return abs(p[0] - q[0]) < 0.05 and abs(p[1] - q[1]) < 0.05
    j = 0
    for p in got:
        if closed:
            j += 0 if any(near(p, q) for q in want) else len(want) + 1
            continue
        while j < len(want) and not near(p, want[j]):
            j += 1
        j += 1
    segments = list(zip(got, got[1:] + got[:1] if closed else got[1:])) or [(p, p) for p in got]
    far = [w for w in want if min((distance(w, a, b) for a, b in segments), default=math.inf) > 1]
    check(len(want) > 0 and j <= len(want) and not far,
          f"{case}: drawn where the figures put it ({len(got)} vertices for {len(want)} figures; "
          f"{'a vertex that is no figure' if j > len(want) else f'{len(far)} figures further than a pixel'})")


def check_picture(svg, table, h, title_name, curves=None, band=re.escape(BAND), heading=None):
    """The points, the fitted line, the title, the legend and the axes of a
    picture. Positions are read through the tic labels: the axes must be log
    scales of n and R/S, so the table's log10 values are linear in pixels. The
    points may be thinned where they crowd: each one drawn must be a table
    point, in order, with the first and the last, and every table point must
    lie within a pixel of one drawn. With CURVES, rows of (log10 n, mean,
    low, high) as a curves file gives them, also the band, whose legend
    matches the pattern BAND, and the mean of the copies, drawn first. With
    HEADING, the title's first line."""
    marks, ends = drawing(svg)
    maps = axis_maps(svg, title_name)
    if not maps or not marks or len(ends) != 2:
        check(marks and len(ends) == 2, f"{title_name}: points and a fitted line drawn")
        return
    (ax, bx), (ay, by) = maps

    def pixel(x, y):
        return ax * x + bx, ay * y + by
    at = [pixel(x, y) for x, y in table]
    j, shown = 0, []
    for m in marks:
        while j < len(at) and not (abs(at[j][0] - m[0]) < 0.05 and abs(at[j][1] - m[1]) < 0.05):
            j += 1
        if j == len(at):
            break
        shown.append(j)
        j += 1
    check(len(shown) == len(marks), f"{title_name}: every point drawn where the table puts it, in order "
          f"({len(shown)} of {len(marks)} found)")
    check(all(abs(p[0] - q[0]) < 0.05 and abs(p[1] - q[1]) < 0.05 for p, q in ((marks[0], at[0]), (marks[-1], at[-1]))),
          f"{title_name}: first and last points drawn")
    # Looks the same: no table point further than a pixel from a drawn one.
    grid = {}
    for m in marks:
        grid.setdefault((int(m[0]), int(m[1])), []).append(m)
    far = sum(1 for p in at if not any(
        math.hypot(p[0] - q[0], p[1] - q[1]) <= 1 for i in (-1, 0, 1) for k in (-1, 0, 1)
        for q in grid.get((int(p[0]) + i, int(p[1]) + k), ())))
    check(far == 0, f"{title_name}: every table point within a pixel of a drawn one "
          f"({len(marks)} drawn of {len(table)}, {far} further)")
    # The least-squares line of the table, from its first to its last x.
    xs, ys = [p[0] for p in table], [p[1] for p in table]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    slope = sum((x - mx) * (y - my) for x, y in table) / sum((x - mx) ** 2 for x in xs)
    check(abs(slope - float(h)) < 1e-5 * max(1.0, abs(slope)),
          f"report H {h} is the slope of its table ({slope:.6g})")
    want = [(min(xs), my + slope * (min(xs) - mx)), (max(xs), my + slope * (max(xs) - mx))]
    for (x, y), (px, py) in zip(want, ends):
        check(abs(ax * x + bx - px) < 0.05 and abs(ay * y + by - py) < 0.5,
              f"line end at ({x:.4g}, {y:.4g}) drawn at ({px}, {py})")
    line = f"{title_name}: {len(table) + 2:,} data points, H = {three_decimals(h)}"
    titles = re.findall(r'font-size="16.00"  text-anchor="middle">\s*<text>([^<]*)</text>', svg)
    check(titles == ([heading] if heading is not None else []) + [line],
          f"title lines {titles}, expected {heading!r} over {line!r}")
    shown = re.findall(r"H = [-\w.]+", svg)
    check(shown == [f"H = {three_decimals(h)}"], f"H shown once, to three decimals: {shown}")
    check(f">{LINE}</" in svg, "legend names the line")
    drawn = marks + ends
    found = plots(svg)
    label, part = band_part(found)
    if curves is None:
        check(label is None and MEAN not in found, f"{title_name}: no band without curves")
    else:
        check(label is not None and re.fullmatch(band, label),
              f"{title_name}: the band's legend {label!r} names the copies as {band!r}")
        if label is None:
            return
        # The band's polygon is the largest in its part; the legend's sample
        # is a small one.
        polygons = re.findall(r"<polygon [^>]*points = '([^']*)'", part)
        got = max((vertices(p) for p in polygons), key=len, default=[])
        check_curve(f"{title_name}: the band", got,
                    [pixel(x, lo) for x, _, lo, hi in curves if math.isfinite(lo + hi)] +
                    [pixel(x, hi) for x, _, lo, hi in curves if math.isfinite(lo + hi)], True)
        mean = inside(svg, vertices(first_path(found.get(MEAN, ""))))
        check_curve(f"{title_name}: the mean", mean, [pixel(x, m) for x, m, _, _ in curves if math.isfinite(m)],
                    False)
        drawn += got + mean
        check(svg.index(f"<title>{label}</title>") < svg.index(f"<title>{MEAN}</title>")
              < svg.index(f"<title>{POINTS}</title>"), f"{title_name}: band and mean behind the points")
    check_fit(svg, drawn, f"{title_name}")
    for text in (">window length n</text>", ">R/S</text>"):
        check(text in svg, f"axis label {text!r}")
    # The legend lies below the plot, where it hides nothing.
    bottom = plot_area(svg)[3]
    legend = [float(y) for y in re.findall(r'translate\([-\d.]+,([-\d.]+)\)"[^>]*text-anchor="start"', svg)]
    check(legend and min(legend) > bottom + 20, f"{title_name}: legend below the plot ({legend} under {bottom})")


def png_pixels(data):
    """Width, height and RGB pixels of an 8-bit RGB or RGBA PNG, not
    interlaced, with every chunk's CRC checked; ValueError if it is not one."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("truncated chunk")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or crc != struct.pack(">I", zlib.crc32(kind + body)):
            raise ValueError(f"bad {kind!r} chunk")
        chunks.append((kind, body))
        pos += 12 + length
    if [chunks[0][0], chunks[-1][0]] != [b"IHDR", b"IEND"]:
        raise ValueError("not IHDR ... IEND")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"depth {depth}, colour type {colour}, interlace {interlace}")
    size = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * size
    if len(raw) != height * (stride + 1):
        raise ValueError("image data of the wrong size")
    pixels, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):  # undo the row filter
            a = line[i - size] if i >= size else 0
            b = prev[i]
            c = prev[i - size] if i >= size else 0
            if kind == 4:
                p = a + b - c
                a = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else \
                    b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + (0, a, b, (a + b) // 2, a)[kind]) & 255
        pixels += [tuple(line[x:x + 3]) for x in range(0, stride, size)]
        prev = line
    return width, height, pixels


def check_png(data, table, case):
    """A PNG of 1600 x 1120 pixels, large enough to print, with the points
    drawn in their colour (a few pixels at least for each point, far more
    than the legend's one mark) and the fitted line in its own."""
    try:
        width, height, pixels = png_pixels(data)
    except (ValueError, zlib.error, struct.error) as e:
        check(False, f"{case}: a PNG ({e})")
        return
    check((width, height) == (1600, 1120), f"{case}: 1600 x 1120 pixels, got {width} x {height}")

    def near(rgb):
        return sum(all(abs(p - q) <= 24 for p, q in zip(px, rgb)) for px in pixels)
    points, line = near((0x1f, 0x77, 0xb4)), near((0xd6, 0x27, 0x28))
    check(points >= 5 * len(table), f"{case}: {len(table)} points drawn ({points} pixels)")
    check(line >= 300, f"{case}: the fitted line drawn ({line} pixels)")


TEMPORARY = ".rsexp-plot."  # how the name of a temporary picture starts


def expect_refusal(case, path, out, status=1, more=(), says="rsexp-plot: "):
    """PLOT PATH OUT MORE... fails with STATUS and one error line that starts
    with SAYS, and writes nothing."""
    r = run(PLOT, path, out, *more)
    lines = r.stderr.splitlines()
    check(r.returncode == status, f"{case}: status {status}, got {r.returncode}")
    check(len(lines) == 1 and lines[0].startswith(says),
          f"{case}: one error line {says!r}..., got {r.stderr!r}")
    check(not os.path.exists(out), f"{case}: no picture written")
    check(not any(name.startswith((os.path.basename(out), TEMPORARY))
                  for name in os.listdir(os.path.dirname(out))),
          f"{case}: no temporary file left")


def tree(folder):
    """Every entry below FOLDER, links not followed: its kind and its bytes or target."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                what = ("link", os.readlink(path))
            elif stat.S_ISREG(mode):
                with open(path, "rb") as f:
                    what = ("file", f.read())
            else:
                what = (stat.S_IFMT(mode), None)
            found[os.path.relpath(path, folder)] = what
    return found


def put(name, data):
    """A setup that writes DATA (bytes) to NAME in the case's folder."""
    def setup(folder):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return setup


def link(name, target, then=None):
    """A setup that runs THEN, if any, and makes NAME a symbolic link to TARGET."""
    def setup(folder):
        if then:
            then(folder)
        os.symlink(target, os.path.join(folder, name))
    return setup


def check_outs(tmp, report, table, h):
    """OUT may only be a new file or a picture: never the report, the series,
    other data, a directory or a device. Each case runs in a folder of its own
    holding the report r.txt and its series series.txt; nothing but OUT, and
    only when it is allowed, may differ afterwards, and no temporary is left
    there or in OUT's own folder."""
    with open(report + ".svg", "rb") as f:
        earlier = f.read()
    fake = os.path.join(tmp, "failing-gnuplot")
    os.mkdir(fake)
    with open(os.path.join(fake, "gnuplot"), "w") as f:
        f.write("#!/bin/sh\ncat >/dev/null\nprintf '<?xml half'\necho 'cannot draw' >&2\nexit 1\n")
    os.chmod(os.path.join(fake, "gnuplot"), 0o755)
    failing = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"])

    refused = "rsexp-plot: {out}: exists and is not an SVG or PNG picture; not replaced"
    device = "rsexp-plot: {out}: exists and is not a regular file; not replaced"
    itself = "rsexp-plot: {out}: is the report itself; not replaced"
    directory = "rsexp-plot: {out}: is a directory"
    long_name = "p" * 251 + ".svg"  # the longest a file name can be
    cases = [
        # case, OUT ({dir}: the case's folder), setup, status, stderr line, env
        ("the report", "r.txt", None, 1, itself, None),
        ("the report by its full path", "{dir}/r.txt", None, 1, itself, None),
        ("a symbolic link to the report", "link.svg",
         lambda d: os.symlink("r.txt", os.path.join(d, "link.svg")), 1, itself, None),
        ("a hard link to the report", "hard.svg",
         lambda d: os.link(os.path.join(d, "r.txt"), os.path.join(d, "hard.svg")), 1, itself, None),
        ("the series", "series.txt", None, 1, refused, None),
        ("an unrelated text file", "notes.txt", put("notes.txt", b"to do: plot\n"), 1, refused, None),
        ("an XML file that is not an SVG", "data.xml",
         put("data.xml", b'<?xml version="1.0"?>\n<data>1 2 3</data>\n'), 1, refused, None),
        ("a binary file with <svg after NUL bytes", "blob", put("blob", b"\0\0<svg>"), 1, refused, None),
        ("a directory", "pics", lambda d: os.mkdir(os.path.join(d, "pics")), 1, directory, None),
        ("a name ending in /", "new.svg/", None,
         1, "rsexp-plot: {out}: ends in /, so names a directory; not written", None),
        ("a FIFO", "pipe", lambda d: os.mkfifo(os.path.join(d, "pipe")), 1, device, None),
        ("a device", "/dev/null", None, 1, device, None),
        # A link is judged by what it leads to, and stays unless that is a picture.
        ("a link to a FIFO", "p.svg", link("p.svg", "pipe", lambda d: os.mkfifo(os.path.join(d, "pipe"))),
         1, device, None),
        ("a link to a device", "p.svg", link("p.svg", "/dev/null"), 1, device, None),
        ("a link to a directory", "p.svg", link("p.svg", "pics", lambda d: os.mkdir(os.path.join(d, "pics"))),
         1, directory, None),
        ("a link to the series", "p.svg", link("p.svg", "series.txt"), 1, refused, None),
        ("a link that leads nowhere", "p.svg", link("p.svg", "gone.svg"),
         1, "rsexp-plot: {out}: is a symbolic link that leads nowhere; not replaced", None),
        ("in a folder that does not exist", "missing/p.svg", None,
         1, "rsexp-plot: {out}: cannot be written", None),
        ("an earlier picture, gnuplot fails", "old.svg", put("old.svg", earlier),
         1, "rsexp-plot: gnuplot failed: cannot draw", failing),
        ("a new file", "new.svg", None, 0, "", None),
        ("an earlier picture", "old.svg", put("old.svg", earlier), 0, "", None),
        ("an SVG with a byte order mark and a comment", "hand.svg",
         put("hand.svg", b'\xef\xbb\xbf<!-- by hand -->\n<svg xmlns="http://www.w3.org/2000/svg"/>\n'),
         0, "", None),
        ("a PNG", "old.png", put("old.png", b"\x89PNG\r\n\x1a\n" + bytes(24)), 0, "", None),
        ("a new PNG, upper-case ending", "NEW.PNG", None, 0, "", None),
        ("an empty file", "empty.svg", put("empty.svg", b""), 0, "", None),
        ("a link to an earlier picture, its target kept", "p.svg",
         link("p.svg", "old.svg", put("old.svg", earlier)), 0, "", None),
        ("a name of 255 bytes", long_name, None, 0, "", None),
        ("a name of 255 bytes in a folder, by its full path", "{dir}/sub/" + long_name,
         lambda d: os.mkdir(os.path.join(d, "sub")), 0, "", None),
    ]
    for i, (case, out, setup, status, line, env) in enumerate(cases):
        folder = os.path.join(tmp, f"out{i}")
        os.mkdir(folder)
        shutil.copy(report, os.path.join(folder, "r.txt"))
        shutil.copy(SERIES, os.path.join(folder, "series.txt"))
        if setup:
            setup(folder)
        out = out.format(dir=folder)
        target = os.path.join(folder, out)
        # Outside the case's folder (/dev) only names a temporary could have
        # are watched: OUT's own name with more after it, or TEMPORARY.
        beside = os.path.dirname(os.path.abspath(target))
        outside = os.path.commonpath([beside, folder]) != folder
        temporary = (os.path.basename(target) + ".", TEMPORARY)
        strays = [n for n in os.listdir(beside) if n.startswith(temporary)] if outside else []
        before = tree(folder)
        r = run(PLOT, "r.txt", out, cwd=folder, env=env)
        after = tree(folder)
        check(r.returncode == status, f"OUT {case}: status {status}, got {r.returncode}")
        check(r.stderr == (line.format(out=out) + "\n" if line else ""),
              f"OUT {case}: error line {line!r}, got {r.stderr!r}")
        if status == 0:
            name = os.path.relpath(target, folder)
            kind, svg = after.pop(name, ("missing", None))
            before.pop(name, None)
            check(kind == "file", f"OUT {case}: a picture written, got {kind}")
            if kind == "file" and name.lower().endswith(".png"):
                check_png(svg, table, f"OUT {case}")
            elif kind == "file":
                check_picture(svg.decode(), table, h, "r.txt")
        check(after == before, f"OUT {case}: the folder is as it was but for OUT, "
              f"changed: {sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))}")
        if outside:
            check([n for n in os.listdir(beside) if n.startswith(temporary)] == strays,
                  f"OUT {case}: no temporary left beside OUT")
    check(stat.S_ISCHR(os.stat("/dev/null").st_mode), "/dev/null is still a device")


def check_streams(tmp, report, table, h):
    """OUT that leads to the script's own descriptor, /dev/stdout or a link to
    it or to /proc/self/fd/1: the picture goes straight there, in the format
    of OUT's ending, and the names stay links. The descriptor may not be the
    report's, or a file that holds data (a shell's >> appends). The
    /dev/stdout that a wrong script would replace is the machine's own, so it
    is named only as root, where that happened, and a link "so" stands in
    for it otherwise (and is put back if a run replaces it)."""
    stdout = "/dev/stdout" if os.geteuid() == 0 else "so"
    not_empty = "rsexp-plot: {out}: leads to a file that is not empty; not written"
    cases = [
        # case, OUT, its links, standard output (None: a pipe; else the file,
        # and whether it is opened to append), status, stderr line
        ("into a new file", stdout, {}, ("pic.svg", False), 0, ""),
        ("a link to the link so, into a pipe, a PNG", "p.png", {"p.png": "so"}, None, 0, ""),
        ("into a pipe", "/dev/fd/1", {}, None, 0, ""),
        ("appended to data", stdout, {}, ("notes.txt", True), 1, not_empty),
        ("appended to an earlier picture", stdout, {}, ("old.svg", True), 1, not_empty),
        ("appended to the report", stdout, {}, ("r.txt", True),
         1, "rsexp-plot: {out}: is the report itself; not replaced"),
        ("open only to read", "/dev/stdin", {}, None,
         1, "rsexp-plot: {out}: leads to descriptor 0, which is not open for writing; not written"),
    ]
    with open(report + ".svg", "rb") as f:
        earlier = f.read()
    for i, (case, out, links, into, status, line) in enumerate(cases):
        case = f"stream {out}: {case}"
        folder = os.path.join(tmp, f"stream{i}")
        os.mkdir(folder)
        shutil.copy(report, os.path.join(folder, "r.txt"))
        put("notes.txt", b"to do: plot\n")(folder)
        put("old.svg", earlier)(folder)
        for name, target in dict(links, so="/proc/self/fd/1").items():
            os.symlink(target, os.path.join(folder, name))
        sink = open(os.path.join(folder, into[0]), "ab" if into[1] else "wb") if into else subprocess.PIPE
        before = tree(folder)
        try:  # standard input only to read (subprocess.DEVNULL may be written)
            with open(os.devnull, "rb") as nothing:
                r = subprocess.run([PLOT, "r.txt", out], cwd=folder, stdin=nothing,
                                   stdout=sink, stderr=subprocess.PIPE, timeout=60)
        except subprocess.TimeoutExpired:
            r = subprocess.CompletedProcess(out, None, b"", b"timed out")
        finally:
            if into:
                sink.close()
        if stdout == "/dev/stdout" and not os.path.islink(stdout):
            check(False, f"{case}: /dev/stdout is still a link")
            os.remove(stdout)
            os.symlink("/proc/self/fd/1", stdout)
        after = tree(folder)
        check(r.returncode == status, f"{case}: status {status}, got {r.returncode}")
        check(r.stderr.decode() == (line.format(out=out) + "\n" if line else ""),
              f"{case}: error line {line!r}, got {r.stderr!r}")
        picture = r.stdout or b""
        if into and status == 0:
            picture = after.pop(into[0])[1]
            before.pop(into[0])
        if status == 0 and out.endswith(".png"):
            check_png(picture, table, case)
        elif status == 0 and picture.startswith(b"<?xml"):
            check_picture(picture.decode(), table, h, "r.txt")
        elif status == 0:
            check(False, f"{case}: an SVG written, got {picture[:20]!r}")
        else:
            check(picture == b"", f"{case}: nothing written")
        check(after == before, f"{case}: the folder is as it was but for standard output, changed: "
              f"{sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))}")


def check_failed_writes(tmp, report, table, h):
    """A picture that gnuplot could not write whole never replaces OUT.
    gnuplot neither sees its failed writes nor changes its status for them,
    so a full disk is played by a file-size limit with SIGXFSZ ignored: every
    write past the limit fails with EFBIG, as one on a full disk fails with
    ENOSPC. The limit leaves room for the script's own small files and cuts
    the picture. gnuplot's error stream counts too: an error there fails the
    run even when gnuplot ends with status 0 and a whole picture, a warning
    does not."""
    with open(report + ".svg", "rb") as f:
        earlier = f.read()
    limit = 8000
    assert len(earlier) > 2 * limit

    def full_disk():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    cut = "rsexp-plot: {out}: the picture gnuplot wrote is cut short (is the disk full?)"
    for case, out, old, into in [
            ("an earlier SVG", "old.svg", earlier, None),
            ("a new PNG", "new.png", None, None),
            ("an earlier PNG", "old.png", b"\x89PNG\r\n\x1a\n" + bytes(24), None),
            # so: a link to /proc/self/fd/1, which stands for /dev/stdout
            # (see check_streams), and p.png a link to it
            ("standard output into a file", "so", None, "pic.svg"),
            ("standard output into a file, a PNG", "p.png", None, "pic.png")]:
        case = f"full disk, {case}"
        folder = os.path.join(tmp, "full-" + (into or out))
        os.mkdir(folder)
        shutil.copy(report, os.path.join(folder, "r.txt"))
        if old is not None:
            put(out, old)(folder)
        if into:
            os.symlink("/proc/self/fd/1", os.path.join(folder, "so"))
        if out == "p.png":
            os.symlink("so", os.path.join(folder, out))
        before = tree(folder)
        sink = open(os.path.join(folder, into), "wb") if into else subprocess.PIPE
        try:
            r = subprocess.run([PLOT, "r.txt", out], cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=sink, stderr=subprocess.PIPE, timeout=60,
                               preexec_fn=full_disk)
        finally:
            if into:
                sink.close()
        after = tree(folder)
        check(r.returncode == 1, f"{case}: status 1, got {r.returncode}")
        line = cut.format(out=out) + ("\n" if into else "; not replaced\n")
        check(r.stderr.decode() == line, f"{case}: error line {line!r}, got {r.stderr!r}")
        if into:  # what went out is gone; the rest stays
            check(0 < len(after.pop(into)[1]) <= limit, f"{case}: the cut picture is in the file")
        check(after == before, f"{case}: the folder is as it was, changed: "
              f"{sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))}")

    # gnuplot stand-ins that draw the whole earlier picture, exit 0 and say
    # something on the error stream.
    for case, says, status, line in [
            ("an error", "line 12: cannot open font file", 1,
             "rsexp-plot: gnuplot failed: line 12: cannot open font file"),
            ("a warning", 'line 3: warning: empty y range [1:1], adjusting to [0.99:1.01]', 0, "")]:
        case = f"gnuplot says {case} and exits 0"
        folder = os.path.join(tmp, f"says-{status}")
        fake = os.path.join(folder, "bin")
        os.makedirs(fake)
        with open(os.path.join(fake, "gnuplot"), "w") as f:
            f.write(f"#!/bin/sh\ncat >/dev/null\ncat '{report}.svg'\necho '{says}' >&2\n")
        os.chmod(os.path.join(fake, "gnuplot"), 0o755)
        shutil.copy(report, os.path.join(folder, "r.txt"))
        put("old.svg", b"<svg/>")(folder)
        r = run(PLOT, "r.txt", "old.svg", cwd=folder,
                env=dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"]))
        check(r.returncode == status and r.stderr == (line + "\n" if line else ""),
              f"{case}: status {status} and {line!r}, got {r.returncode} {r.stderr!r}")
        with open(os.path.join(folder, "old.svg"), "rb") as f:
            check(f.read() == (earlier if status == 0 else b"<svg/>"),
                  f"{case}: OUT {'replaced' if status == 0 else 'kept'}")
        check(sorted(os.listdir(folder)) == ["bin", "old.svg", "r.txt"], f"{case}: no temporary left")


def check_signals(tmp, report):
    """HUP, INT or TERM to the script ends it and every tool it started, while
    they read a report that never ends or while gnuplot draws; no temporary
    stays in OUT's folder or in TMPDIR. The script runs in a session of its
    own, so what is left of it is what is left in its process group."""
    fake = os.path.join(tmp, "slow-gnuplot")
    os.mkdir(fake)
    with open(os.path.join(fake, "gnuplot"), "w") as f:
        f.write('#!/bin/sh\ncat >/dev/null\n: >"$0.started"\nexec sleep 600\n')
    os.chmod(os.path.join(fake, "gnuplot"), 0o755)
    started = os.path.join(fake, "gnuplot.started")
    slow = os.environ["PATH"]
    cases = [
        # signal, what the script waits for
        (signal.SIGTERM, "a report that never ends"),
        (signal.SIGHUP, "a report that never ends"),
        (signal.SIGINT, "gnuplot"),
        (signal.SIGTERM, "gnuplot"),
    ]
    for i, (sig, waiting) in enumerate(cases):
        case = f"{sig.name} while waiting for {waiting}"
        folder, temps = os.path.join(tmp, f"signal{i}"), os.path.join(tmp, f"signal{i}-tmp")
        os.makedirs(temps)
        os.mkdir(folder)
        reading = waiting != "gnuplot"
        if reading:
            os.mkfifo(os.path.join(folder, "r.txt"))
        else:
            shutil.copy(report, os.path.join(folder, "r.txt"))
        env = dict(os.environ, TMPDIR=temps, PATH=os.environ["PATH"] if reading else fake + os.pathsep + slow)
        # The signals as a shell started in the foreground has them, whatever
        # this test inherited (a job in the background ignores INT).
        p = subprocess.Popen([PLOT, "r.txt", "p.svg"], cwd=folder, env=env, start_new_session=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                                 (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)])
        writer = None
        if reading:  # once the script reads, the header, and then nothing
            for _ in range(600):
                try:
                    writer = os.open(os.path.join(folder, "r.txt"), os.O_WRONLY | os.O_NONBLOCK)
                    break
                except OSError:  # no reader yet
                    time.sleep(0.05)
            check(writer is not None, f"{case}: the report opened")
            if writer is not None:
                os.write(writer, b"Number of data points: 100\n\n")
        else:
            for _ in range(600):
                if os.path.exists(started) or p.poll() is not None:
                    break
                time.sleep(0.05)
            check(os.path.exists(started), f"{case}: gnuplot started")
        time.sleep(0.2)
        p.send_signal(sig)
        try:
            status = p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = "none: still running"
        try:
            os.killpg(p.pid, signal.SIGKILL)
            left = True
        except ProcessLookupError:
            left = False
        p.wait()
        if writer is not None:
            os.close(writer)
        if os.path.exists(started):
            os.remove(started)
        check(status == 128 + sig, f"{case}: status {128 + sig}, got {status}")
        check(not left, f"{case}: no tool of the script left running")
        check(p.stderr.read() == b"", f"{case}: nothing said")
        p.stderr.close()
        check(os.listdir(folder) == ["r.txt"] and os.listdir(temps) == [],
              f"{case}: no temporary left, got {os.listdir(folder)} and {os.listdir(temps)}")


def check_names(tmp, report, table, h):
    """Report names that gnuplot's quoting must carry into the title as they
    are: single quotes doubled, leading or side by side, a trailing backslash,
    a backquote (gnuplot runs `...` even inside double quotes). Bytes that are
    not printable show as ?; the SVG escapes & and <."""
    names = [
        ("a''b.txt", "a''b.txt"),
        ("'x.txt", "'x.txt"),
        ("''", "''"),
        ("it's'", "it's'"),
        ("two words.txt", "two words.txt"),
        ("$HOME $(touch BAD) %s.txt", "$HOME $(touch BAD) %s.txt"),
        ("back\\slash\\", "back\\slash\\"),
        ('say "hi" \\".txt', 'say "hi" \\".txt'),
        ("`touch BAD`.txt", "`touch BAD`.txt"),
        ("@x <&>.txt", "@x &lt;&amp;>.txt"),
        ("new\nline.txt", "new?line.txt"),
    ]
    folder = os.path.join(tmp, "names")
    os.mkdir(folder)
    for name, shown in names:
        shutil.copy(report, os.path.join(folder, name))
        r = run(PLOT, name, cwd=folder)
        check(r.returncode == 0 and r.stderr == "", f"name {name!r}: plotted ({r.stderr.strip()})")
        if r.returncode == 0:
            with open(os.path.join(folder, name + ".svg")) as f:
                check_picture(f.read(), table, h, shown)
    check(not os.path.exists(os.path.join(folder, "BAD")), "names: nothing executed")


def read_curves(path):
    """Rows of (log10 n, mean, low, high) of a curves file."""
    with open(path) as f:
        return [tuple(map(float, line.split())) for line in f if not line.startswith("#")]


def check_baseline(tmp, report, table, h):
    """--baseline CURVES, anywhere on the line: the band and the mean of the
    shuffled copies drawn behind the points from hand-made curves files,
    lengths whose figures are nan or inf left out; curves of another series
    length and files that are not curves refused, CURVES never written. When
    rsexp-baseline has been built beside RSEXP, its own curves of the series
    are drawn too."""
    folder = os.path.join(tmp, "baseline")
    os.mkdir(folder)
    named = os.path.join(folder, "nile.txt-rsexp")  # the name rsexp gives it
    shutil.copy(report, named)
    with open(report) as f:
        xs = [line.split(" ")[0] for line in f.read().split("\n")[3:3 + len(table)]]
    # Wide at small n, so the band reaches below the points and the axes
    # must make room for it.
    rows = [(x, y - 0.1, y - 0.15 - 0.4 * (len(table) - i) / len(table), y - 0.05)
            for i, (x, y) in enumerate(table)]
    rows[4] = rows[4][:2] + (math.nan, rows[4][3])  # no band at this length
    rows[6] = (rows[6][0], -math.inf) + rows[6][2:]  # no mean at this one
    header = ("# rsexp-baseline: 100 shuffled copies, blocks of 1, seed 0\n"
              "# log10(n), the mean log10(R/S) of the series and its copies, and the band "
              "that holds 95% of whole curves at every n at once\n")

    def text(rows, xs=xs):
        return header + "".join(f"{x} {m:g} {lo:g} {hi:g}\n" for x, (_, m, lo, hi) in zip(xs, rows))

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return path

    good = write("c.txt", text(rows))
    write("crlf.txt", text(rows).replace("\n", "\r\n"))
    with open(good, "rb") as f:
        kept = f.read()
    for case, args, out in [
            ("after OUT", ["nile.txt-rsexp", "p.svg", "--baseline", "c.txt"], "p.svg"),
            ("as --baseline=CURVES before the report", ["--baseline=c.txt", "nile.txt-rsexp", "p.svg"],
             "p.svg"),
            ("written with CR LF, OUT by default", ["nile.txt-rsexp", "--baseline", "crlf.txt"],
             "nile.txt-rsexp.svg")]:
        r = run(PLOT, *args, cwd=folder)
        check(r.returncode == 0 and r.stderr == "", f"curves {case}: plotted ({r.stderr.strip()})")
        if r.returncode == 0:
            with open(os.path.join(folder, out)) as f:
                check_picture(f.read(), table, h, "nile.txt", rows)
            os.remove(os.path.join(folder, out))
    # -- ends the options: a report may be named like one.
    shutil.copy(report, os.path.join(folder, "--baseline"))
    r = run(PLOT, "--", "--baseline", "p.svg", cwd=folder)
    check(r.returncode == 0, f"a report named --baseline after --: plotted ({r.stderr.strip()})")
    if r.returncode == 0:
        with open(os.path.join(folder, "p.svg")) as f:
            check_picture(f.read(), table, h, "--baseline")
        os.remove(os.path.join(folder, "p.svg"))

    longer = xs[1:] + ["2.00432"]  # log10(101): the curves of 101 values
    line = text(rows).split("\n")[2]
    with open(SERIES) as f:
        series = f.read()
    other = "curves of a series of another length than the report of 100 data points"
    not_curves = "not a curves file of rsexp-baseline --curves"
    refused = [
        # case, CURVES (text or bytes to write, or a path), what the error says
        ("of a shorter series", text(rows[:-1]), other),
        ("of a longer series", text(rows + rows[-1:], xs + longer[-1:]), other),
        ("as many lengths, n = 4 ... 101", text(rows, longer), other),
        ("the report itself", ("path", named), not_curves),
        ("the series", series, not_curves),
        ("empty", "", not_curves),
        ("only comments", header, not_curves),
        ("a comment after the figures", text(rows) + "# end\n", not_curves),
        ("three numbers on a line", text(rows).replace(line, line.rsplit(" ", 1)[0]), not_curves),
        ("a word for a number", text(rows).replace(line, line.replace(" ", " x ", 1)), not_curves),
        ("a line of 101 bytes", text(rows).replace(line, line.replace(" ", " 0" + "0" * (100 - len(line)), 1)),
         not_curves),
        ("a binary file", bytes(range(11, 256)) * 40, not_curves),
        ("/dev/zero, never ends", ("path", "/dev/zero"), not_curves),
        ("missing", ("path", os.path.join(folder, "none")), "no such file"),
        ("a directory", ("path", folder), "is a directory"),
    ]
    for case, data, says in refused:
        path = data[1] if isinstance(data, tuple) else write("bad.txt", data)
        expect_refusal(f"curves {case}", named, os.path.join(folder, "bad.svg"),
                       more=["--baseline", path], says=f"rsexp-plot: {path}: {says}")
    # CURVES as OUT stays, and so do the report and CURVES on every refusal.
    r = run(PLOT, named, good, "--baseline", good)
    check(r.returncode == 1 and r.stderr == f"rsexp-plot: {good}: is the curves file itself; not replaced\n",
          f"curves as OUT: refused, got {r.returncode} {r.stderr!r}")
    # Standard output appended to CURVES (the shell's >>), through a link to
    # /proc/self/fd/1 that stands for /dev/stdout (see check_streams).
    os.symlink("/proc/self/fd/1", os.path.join(folder, "so"))
    with open(good, "ab") as sink:
        r = subprocess.run([PLOT, named, "so", "--baseline", good], cwd=folder, stdin=subprocess.DEVNULL,
                           stdout=sink, stderr=subprocess.PIPE, timeout=60)
    check(r.returncode == 1 and r.stderr == b"rsexp-plot: so: is the curves file itself; not replaced\n",
          f"curves as standard output: refused, got {r.returncode} {r.stderr!r}")
    os.remove(os.path.join(folder, "so"))
    with open(good, "rb") as f:
        check(f.read() == kept, "curves file never written")
    for case, args in [("--baseline without a file", ["p.svg", "--baseline"]),
                       ("--baseline twice", ["--baseline", "c.txt", "--baseline=c.txt"])]:
        r = run(PLOT, "nile.txt-rsexp", *args, cwd=folder)
        check(r.returncode == 2 and r.stderr.startswith("Usage: rsexp-plot"), f"{case}: usage message")

    # A header that does not name the copies gives a legend that does not.
    r = run(PLOT, named, "p.svg", "--baseline", write("plain.txt", text(rows).replace(header, "# curves\n")),
            cwd=folder)
    check(r.returncode == 0, f"curves with a plain comment: plotted ({r.stderr.strip()})")
    if r.returncode == 0:
        with open(os.path.join(folder, "p.svg")) as f:
            check_picture(f.read(), table, h, "nile.txt", rows, band=re.escape("95% band of the copies' whole curve"))

    # The band's legend names the copies as rsexp-baseline's options made them.
    tool = os.path.join(os.path.dirname(RSEXP), "rsexp-baseline")
    if os.access(tool, os.X_OK):
        for options, band in [
                ([], re.escape("95% band of 100 shuffled copies (blocks of 1, seed 0)")),
                (["--count", "20", "--block", "3", "--seed", "7"],
                 re.escape("95% band of 20 shuffled copies (blocks of 3, seed 7)")),
                (["--short-memory", "--count", "20", "--seed", "5"],
                 r"95% band of 20 copies from the fitted AR\(\d+\) model \(seed 5\)")]:
            made = os.path.join(folder, "made.curves")
            r = run(tool, *options, "--curves", made, SERIES)
            check(r.returncode == 0, f"rsexp-baseline {options} --curves: ran ({r.returncode})")
            r = run(PLOT, named, os.path.join(folder, "made.svg"), "--baseline", made)
            check(r.returncode == 0, f"rsexp-baseline's curves {options}: plotted ({r.stderr.strip()})")
            if r.returncode == 0:
                with open(os.path.join(folder, "made.svg")) as f:
                    check_picture(f.read(), table, h, "nile.txt", read_curves(made), band=band)


def check_usage(tmp, report):
    """--help and -h, anywhere, print the usage with every argument and
    option on standard output and succeed; wrong usage prints the usage
    line on the error stream with status 2. Neither draws anything."""
    folder = os.path.join(tmp, "usage")
    os.mkdir(folder)
    shutil.copy(report, os.path.join(folder, "r.txt"))
    for case, args in [("--help", ["--help"]), ("-h", ["-h"]), ("--help after the names", ["r.txt", "p.svg", "--help"])]:
        r = run(PLOT, *args, cwd=folder)
        check(r.returncode == 0 and r.stderr == "" and r.stdout.startswith("Usage: rsexp-plot REPORT"),
              f"{case}: usage on standard output, status 0, got {r.returncode} {r.stderr!r}")
        check(all(word in r.stdout for word in ("OUT", "--baseline CURVES", "--title TEXT", "-h, --help", "--")),
              f"{case}: every argument and option described")
    for case, args in [("no argument", []), ("three names", ["r.txt", "p.svg", "q.svg"]),
                       ("--title without its text", ["r.txt", "--title"]),
                       ("--title twice", ["r.txt", "--title", "a", "--title=b"])]:
        r = run(PLOT, *args, cwd=folder)
        check(r.returncode == 2 and r.stdout == "" and r.stderr.startswith("Usage: rsexp-plot"),
              f"{case}: usage on the error stream, status 2, got {r.returncode} {r.stderr!r}")
    # After --, --help is a file name.
    r = run(PLOT, "--", "--help", cwd=folder)
    check(r.returncode == 1 and r.stderr == "rsexp-plot: --help: no such file\n",
          f"-- --help: a report named --help, got {r.returncode} {r.stderr!r}")
    check(sorted(os.listdir(folder)) == ["r.txt"], "usage: nothing drawn")


def check_titles(tmp, report, table, h):
    """--title TEXT puts TEXT over the usual line, as it is: quotes, a
    backslash and a backquote (which gnuplot would run) carried through,
    UTF-8 kept, control characters and bytes that are not UTF-8 shown as ?."""
    folder = os.path.join(tmp, "titles")
    os.mkdir(folder)
    shutil.copy(report, os.path.join(folder, "r.txt"))
    hostile = "Nile `touch BAD` \"flow\" \\ $(touch BAD) 'it''s' <&>\\"
    for case, args, shown in [
            ("hostile", ["--title", hostile], "Nile `touch BAD` \"flow\" \\ $(touch BAD) 'it''s' &lt;&amp;>\\"),
            ("as --title=TEXT, UTF-8", ["--title=Débit du Nil à Rodah, 622–721"], "Débit du Nil à Rodah, 622–721"),
            ("control characters", ["--title", "a\tb\nc\x7fd\u0085e"], "a?b?c?d?e"),
            ("not UTF-8", [b"--title", b"a\xff\xc3b"], "a??b")]:
        r = run(PLOT, "r.txt", "p.svg", *args, cwd=folder)
        check(r.returncode == 0 and r.stderr == "", f"title {case}: plotted ({r.stderr.strip()})")
        if r.returncode == 0:
            with open(os.path.join(folder, "p.svg"), encoding="utf-8") as f:
                check_picture(f.read(), table, h, "r.txt", heading=shown)
    check(not os.path.exists(os.path.join(folder, "BAD")), "titles: nothing executed")


def synthetic_report(path, n, noise, seed=1):
    """A report of N data points in rsexp's layout: the table's log10(n) as
    rsexp writes it (%g), log10(R/S) a line of slope 0.55 with uniform noise
    of up to NOISE, and H the slope of the table as written."""
    rnd = random.Random(seed)
    rows = []
    for k in range(3, n + 1):
        x = math.log10(k)
        rows.append((f"{x:g}", f"{0.1 + 0.55 * (x - 0.477) + noise * rnd.uniform(-1, 1):g}"))
    table = [(float(x), float(y)) for x, y in rows]
    mx, my = sum(x for x, _ in table) / len(table), sum(y for _, y in table) / len(table)
    h = f"{sum((x - mx) * (y - my) for x, y in table) / sum((x - mx) ** 2 for x, _ in table):g}"
    with open(path, "w") as f:
        f.write(f"Number of data points: {n}\n\nLog(time) Log(R/S)\n" + "".join(f"{x} {y}\n" for x, y in rows)
                + f"\nH = {h}\n\nTime taken: 0.5 seconds\n")
    return table, h


def check_large(tmp, report):
    """A report of 100,000 points makes an SVG of at most 1 MB that looks the
    same as one of every point: the points that would land on the same spot
    are drawn once, every point within a pixel of one drawn (check_picture).
    The reports are made here, in rsexp's layout (checked against the Nile's
    real report), as rsexp would take seconds for them; a scatter of points,
    which fills many more spots, stays under 1 MB as well."""
    def shape(text):
        return [re.sub(r"-?[\d.]+(e[-+]\d+)?", "#", line) for line in text.split("\n")]
    made = os.path.join(tmp, "made.rep")
    synthetic_report(made, 100, 0.01)
    with open(report) as f, open(made) as g:
        real, ours = f.read(), g.read()
    check(shape(real) == shape(ours) and [line.split(" ")[0] for line in real.split("\n")[3:101]]
          == [line.split(" ")[0] for line in ours.split("\n")[3:101]],
          "a synthetic report has the layout and log10(n) column of rsexp's")
    for case, noise, whole in [("a smooth curve", 0.0, True), ("a noisy curve", 0.03, True),
                               ("a scatter", 0.3, False)]:
        path = os.path.join(tmp, "large.rep")
        table, h = synthetic_report(path, 100000, noise)
        r = run(PLOT, path, path + ".svg")
        check(r.returncode == 0 and r.stderr == "", f"100,000 points, {case}: plotted ({r.stderr.strip()})")
        if r.returncode != 0:
            continue
        size = os.path.getsize(path + ".svg")
        check(size <= 1000000, f"100,000 points, {case}: an SVG of at most 1 MB, got {size:,} bytes")
        with open(path + ".svg") as f:
            svg = f.read()
        if whole:
            check_picture(svg, table, h, "large.rep")
            check([t for t, _ in tics(svg)[0]] == ["10", "100", "1,000", "10,000", "100,000"],
                  f"100,000 points, {case}: n labelled at its powers of ten, got {tics(svg)[0]}")
    r = run(PLOT, path, path + ".png")
    check(r.returncode == 0 and r.stderr == "", f"100,000 points, PNG: plotted ({r.stderr.strip()})")
    if r.returncode == 0:
        with open(path + ".png", "rb") as f:
            check_png(f.read(), drawing(svg)[0], "100,000 points, PNG")


def check_stopped(tmp):
    """A run of rsexp stopped with Ctrl-C leaves its report with the count
    line alone: the plot says the report is incomplete."""
    series = os.path.join(tmp, "long.txt")
    rnd = random.Random(5)
    with open(series, "w") as f:
        f.write("\n".join(f"{rnd.gauss(0, 1):.6f}" for _ in range(100000)))
    report = os.path.join(tmp, "long.rep")
    p = subprocess.Popen([RSEXP, series, report], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    for _ in range(400):
        if os.path.exists(report) and os.path.getsize(report) > 0:
            break
        time.sleep(0.05)
    p.send_signal(signal.SIGINT)
    p.wait()
    r = run(PLOT, report)
    check(r.returncode == 1 and
          r.stderr == f"rsexp-plot: {report}: the report is incomplete: was the run stopped?\n",
          f"a stopped run's report: incomplete, got {r.returncode} {r.stderr!r}")


OVER_TIME = "H of each window, at its last value"


def over_time_file(path, rows):
    """An H-over-time file as rsexp-rolling writes it: "index H" lines."""
    with open(path, "w") as f:
        f.write("".join(f"{i} {h:g}\n" for i, h in rows))


def over_time_maps(svg, case):
    """pixel = a * value + b for the x axis (index) and the y axis (H), from
    their tic labels, which lie on linear scales; None when they do not."""
    maps = []
    for axis, labelled in zip("xy", tics(svg)):
        values = []
        for text, _ in labelled:
            try:
                values.append(float(text.strip().replace(",", "")))
            except ValueError:
                values = []
                break
        check(len(values) >= 3, f"{case}: {axis} axis labelled in numbers: {[t for t, _ in labelled]}")
        if len(values) < 3:
            return None
        a, b, miss = affine(values, [p for _, p in labelled])
        check(miss < 0.05, f"{case}: {axis} tics on a linear scale (miss {miss:.3f} px)")
        maps.append((a, b))
    return maps


def check_over_time_picture(svg, rows, case, title, band=None):
    """The line of H over time: every vertex is a window, in order, every
    window with a finite H lies within a pixel of the path, the path breaks
    where a window has none, the title and the axes' labels say what is
    drawn; with BAND (legend, low, high) the band spans the plot at LOW and
    HIGH behind the line."""
    maps = over_time_maps(svg, case)
    found = plots(svg)
    part = next((v for k, v in found.items() if k.startswith(OVER_TIME)), "")
    check(part != "", f"{case}: the line drawn ({list(found)})")
    if not maps or not part:
        return
    (ax, bx), (ay, by) = maps
    paths = re.findall(r"d='(M[^']*)'", part)
    data = max(paths, key=len, default="")
    pieces = [inside(svg, vertices("M" + p)) for p in data.split("M")[1:]]
    pieces = [p for p in pieces if p]
    at = [[(ax * i + bx, ay * h + by) for i, h in run] for run in rows_between_gaps(rows)]
    check(len(pieces) == len(at), f"{case}: the line broken where H is not finite "
          f"({len(pieces)} pieces drawn for {len(at)} runs of finite H)")
    for got, want in zip(pieces, at):
        check_curve(f"{case}: the line", got, want, False)
    lines = re.findall(r'font-size="16.00"  text-anchor="middle">\s*<text>([^<]*)</text>', svg)
    check(lines == title, f"{case}: title lines {lines}, expected {title}")
    for text in (">index of the window's last value</text>", ">H</text>"):
        check(text in svg, f"{case}: axis label {text!r}")
    label = next((k for k in found if k.startswith("white-noise")), None)
    if band is None:
        check(label is None, f"{case}: no band unless asked for")
        return
    legend, low, high = band
    check(label == legend, f"{case}: the band's legend {label!r}, expected {legend!r}")
    polygons = re.findall(r"<polygon [^>]*points = '([^']*)'", found.get(label, ""))
    # The legend's sample, as many vertices, lies below the plot.
    got = max((inside(svg, vertices(p)) for p in polygons), key=len, default=[])
    left, right, _, _ = plot_area(svg)
    edges = (ay * low + by, ay * high + by)
    check(got and all(min(abs(y - e) for e in edges) < 0.05 for _, y in got)
          and all(min(abs(y - e) for _, y in got) < 0.05 for e in edges) and min(x for x, _ in got) <= left + 0.1 and max(x for x, _ in got) >= right - 0.1,
          f"{case}: the band spans the plot from H = {low} to {high}")
    check(svg.index(f"<title>{label}</title>") < svg.index("<title>" + OVER_TIME),
          f"{case}: the band behind the line")


def rows_between_gaps(rows):
    """The runs of windows with a finite H, between those without."""
    runs = [[]]
    for i, h in rows:
        if math.isfinite(h):
            runs[-1].append((i, h))
        elif runs[-1]:
            runs.append([])
    return [r for r in runs if r]


def check_over_time(tmp, report):
    """rsexp-rolling's output, H over time: drawn as a line of H against the
    index of each window's last value, with --window's W in the title and
    --band's range shaded; malformed files and options that do not fit the
    file refused; a million windows make an SVG under 1 MB that shows every
    window's column as the full line would."""
    folder = os.path.join(tmp, "over_time")
    os.mkdir(folder)
    rnd = random.Random(7)
    rows = [(100 + 10 * k, 0.5 + 0.3 * math.sin(k / 6) + 0.05 * rnd.uniform(-1, 1)) for k in range(60)]
    rows[25] = (rows[25][0], math.nan)  # a window without an H: the line breaks there
    path = os.path.join(folder, "h.roll")
    over_time_file(path, rows)
    out = os.path.join(folder, "h.svg")
    for case, more, title, band in [
            ("H over time", [], ["h.roll: H of 60 windows, step 10"], None),
            ("--window and --band", ["--band", "0.45", "0.62", "--window", "100", "--title", "Noise"],
             ["Noise", "h.roll: H of 60 windows of 100 values, step 10"],
             ("white-noise range of H, 0.45 to 0.62, for windows of 100 values", 0.45, 0.62))]:
        r = run(PLOT, path, out, *more)
        check(r.returncode == 0 and r.stderr == "", f"{case}: plotted ({r.stderr.strip()})")
        if r.returncode == 0:
            with open(out) as f:
                check_over_time_picture(f.read(), rows, case, title, band)
    # Steps that differ (a file cut by hand) are drawn, with no step named.
    uneven = rows[:10] + rows[12:]
    over_time_file(path, uneven)
    r = run(PLOT, path, out)
    check(r.returncode == 0, f"uneven steps: plotted ({r.stderr.strip()})")
    if r.returncode == 0:
        with open(out) as f:
            check_over_time_picture(f.read(), uneven, "uneven steps", ["h.roll: H of 58 windows"])

    good = "".join(f"{i} {h:g}\n" for i, h in rows)
    lines = good.split("\n")
    shape, incomplete = "not H over time as rsexp-rolling writes it", "the file is incomplete"
    for case, text, more, status, says in [
            ("an index that does not grow", good.replace(lines[3].split(" ")[0] + " ",
                                                         lines[2].split(" ")[0] + " "), [], 1, shape),
            ("a word for H", good.replace(lines[5], lines[5].split(" ")[0] + " high"), [], 1, shape),
            ("three columns", good.replace(lines[5], lines[5] + " 1"), [], 1, shape),
            ("two spaces", good.replace(lines[5], lines[5].replace(" ", "  ")), [], 1, shape),
            ("a negative index later", good + "-5 0.5\n", [], 1, shape),
            ("an index of 16 digits", good + "1000000000000000 0.5\n", [], 1, shape),
            ("a line of 101 bytes", good + "9999 0." + "1" * 94 + "\n", [], 1, shape),
            ("a first window shorter than 4 values", "3 0.5\n" + good, [], 1, shape),
            ("a first window shorter than --window", good, ["--window", "101"], 1,
             "the first window ends at value 100, so it cannot hold 101 values (--window)"),
            ("no finite H", "100 nan\n110 nan\n", [], 1, "no finite H to draw"),
            ("the last line cut short", good[:-3], [], 1, incomplete),
            ("--baseline CURVES", good, ["--baseline", report], 1,
             "is H over time, which --baseline CURVES is not for"),
            ("--band LOW above HIGH", good, ["--band", "0.7", "0.4"], 2, "--band LOW HIGH: LOW (0.7)"),
            ("--band not numbers", good, ["--band", "low", "0.4"], 2, "--band LOW HIGH takes two numbers"),
            ("--band with one number", good, ["--band", "0.4"], 2, "Usage:"),
            ("--window 3", good, ["--window", "3"], 2, "--window W takes a whole number from 4 up")]:
        bad = os.path.join(folder, "bad.roll")
        with open(bad, "w") as f:
            f.write(text)
        r = run(PLOT, bad, os.path.join(folder, "bad.svg"), *more)
        said = r.stderr.split("\n")[0]
        check(r.returncode == status and (said.startswith(f"rsexp-plot: {bad}: {says}") or
                                          said.startswith(f"rsexp-plot: {says}") or said.startswith(says))
              and not os.path.exists(os.path.join(folder, "bad.svg")),
              f"{case}: refused with status {status} and {says!r}, got {r.returncode} {r.stderr!r}")
    r = run(PLOT, report, os.path.join(folder, "bad.svg"), "--window", "100")
    check(r.returncode == 1 and "--window and --band are for H over time" in r.stderr,
          f"a report with --window: refused, got {r.returncode} {r.stderr!r}")

    # A million windows, H scattered at random: the columns keep each their
    # lowest and highest H, so the line reaches every extreme it would.
    big = [(1000 + k, round(0.55 + 0.1 * rnd.uniform(-1, 1), 6)) for k in range(10 ** 6)]
    path = os.path.join(folder, "million.roll")
    over_time_file(path, big)
    r = run(PLOT, path, path + ".svg", "--window", "1000", "--band", "0.5", "0.6")
    check(r.returncode == 0 and r.stderr == "", f"a million windows: plotted ({r.stderr.strip()})")
    if r.returncode == 0:
        size = os.path.getsize(path + ".svg")
        check(size <= 1000000, f"a million windows: an SVG of at most 1 MB, got {size:,} bytes")
        with open(path + ".svg") as f:
            svg = f.read()
        maps = over_time_maps(svg, "a million windows")
        part = next((v for k, v in plots(svg).items() if k.startswith(OVER_TIME)), "")
        drawn = inside(svg, vertices(max(re.findall(r"d='(M[^']*)'", part), key=len, default="")))
        if maps and drawn:
            (ax, bx), (ay, by) = maps
            # The windows by tenths of a pixel across.
            columns = {}
            for i, h in big:
                columns.setdefault(int((ax * i + bx) * 10), []).append(ay * h + by)
            far = [p for p in drawn if not any(abs(y - p[1]) < 0.05 for c in (-1, 0, 1)
                                               for y in columns.get(int(p[0] * 10) + c, ()))]
            ys = [ay * h + by for _, h in big]
            check(not far, f"a million windows: the vertices drawn are windows ({len(far)} of {len(drawn)} not)")
            check(abs(min(y for _, y in drawn) - min(ys)) < 0.05 and abs(max(y for _, y in drawn) - max(ys)) < 0.05
                  and abs(drawn[0][0] - (ax * big[0][0] + bx)) < 0.05
                  and abs(drawn[-1][0] - (ax * big[-1][0] + bx)) < 0.05,
                  "a million windows: the line reaches the lowest and highest H, from the first window to the last")


def main():
    if shutil.which("gnuplot") is None:
        print("gnuplot not found: skipped")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        # The Nile series, default picture name: the report's name plus .svg.
        report = os.path.join(tmp, "nile.txt")
        table, h = report_of(SERIES, report)
        r = run(PLOT, report)
        check(r.returncode == 0 and r.stderr == "", f"nile: plotted ({r.stderr.strip()})")
        with open(report + ".svg") as f:
            check_picture(f.read(), table, h, "nile.txt")
        r = run(PLOT, report, report + ".png")
        check(r.returncode == 0 and r.stderr == "", f"nile PNG: plotted ({r.stderr.strip()})")
        with open(report + ".png", "rb") as f:
            check_png(f.read(), table, "nile PNG")

        # A name that would break out of a quoted string in a shell or in
        # gnuplot, or out of SVG text; a picture name given explicitly.
        name = "q'u\"o`touch BAD`$(touch BAD)<&>;x.rep"
        shutil.copy(report, os.path.join(tmp, name))
        out = os.path.join(tmp, "odd ' name.svg")
        r = run(PLOT, name, out, cwd=tmp)
        check(r.returncode == 0, f"odd name: plotted ({r.stderr.strip()})")
        check(not os.path.exists(os.path.join(tmp, "BAD")), "odd name: nothing executed")
        with open(out) as f:
            check_picture(f.read(), table, h, "q'u\"o`touch BAD`$(touch BAD)&lt;&amp;>;x.rep")

        check_outs(tmp, report, table, h)
        check_streams(tmp, report, table, h)
        check_failed_writes(tmp, report, table, h)
        check_signals(tmp, report)
        check_names(tmp, report, table, h)
        check_baseline(tmp, report, table, h)
        check_usage(tmp, report)
        check_titles(tmp, report, table, h)
        check_large(tmp, report)
        check_stopped(tmp)
        check_over_time(tmp, report)

        # The smallest report, written with CR LF as on Windows.
        small = os.path.join(tmp, "small.txt")
        with open(small, "w") as f:
            f.write("1 2 3 4")
        table4, h4 = report_of(small, small + ".rep")
        with open(small + ".rep") as f:
            crlf_text = f.read().replace("\n", "\r\n")
        crlf = os.path.join(tmp, "crlf.rep")
        with open(crlf, "w", newline="") as f:
            f.write(crlf_text)
        r = run(PLOT, crlf, crlf + ".svg")
        check(r.returncode == 0, f"CR LF report: plotted ({r.stderr.strip()})")
        if r.returncode == 0:
            with open(crlf + ".svg") as f:
                check_picture(f.read(), table4, h4, "crlf.rep")

        # Points that are not finite are neither drawn nor stretch the axes.
        eight = os.path.join(tmp, "eight.txt")
        with open(eight, "w") as f:
            f.write("3 1 4 1 5 9 2 6")
        table8, _ = report_of(eight, eight + ".rep")
        with open(eight + ".rep") as f:
            text = f.read().split("\n")
        text[4], text[6] = text[4].split(" ")[0] + " inf", text[6].split(" ")[0] + " -nan"
        with open(eight + ".rep", "w") as f:
            f.write("\n".join(text))
        r = run(PLOT, eight + ".rep")
        check(r.returncode == 0, f"inf and nan points: plotted ({r.stderr.strip()})")
        if r.returncode == 0:
            with open(eight + ".rep.svg") as f:
                svg = f.read()
            marks, ends = drawing(svg)
            check(len(marks) == len(table8) - 2 and len(ends) == 2,
                  f"inf and nan points: {len(table8) - 2} points and the line drawn, got {len(marks)}")
            check_fit(svg, marks + ends, "inf and nan points")

        # Files that are not reports, or that have nothing to draw.
        with open(report) as f:
            good = f.read()
        lines = good.split("\n")
        flat = os.path.join(tmp, "flat.txt")
        with open(flat, "w") as f:
            f.write("5 5 5 5 5")
        run(RSEXP, flat, flat + ".rep")
        with open(flat + ".rep") as f:
            constant = f.read()
        not_report, incomplete = "not an rsexp report", "the report is incomplete: was the run stopped?"
        cut = good.index(lines[40]) + 5  # inside table line 38, a number cut short
        bad = [
            # case, the file, what the error says after its name
            ("empty", "", not_report),
            ("series, not a report", "1 2 3 4\n", not_report),
            ("series without its last line feed", "1 2 3 4", not_report),
            ("too few points", "Number of data points: 3\n\nLog(time) Log(R/S)\n0.477121 0\n\nH = 1\n",
             not_report),
            ("other header", good.replace("Log(time) Log(R/S)", "Log(n) Log(R/S)"), not_report),
            ("table short of N-2", "\n".join(lines[:50] + lines[-5:]), not_report),
            ("table longer than N-2", "\n".join(lines[:50] + lines[48:]), not_report),
            ("word in the table", good.replace("0.60206 ", "0.60206x "), not_report),
            ("three columns", good.replace("0.60206 ", "0.60206 1 "), not_report),
            ("H not a number", good.replace("H = ", "H = about "), not_report),
            ("no blank line after H", good.replace("\n\nTime taken", "\nTime taken"), not_report),
            ("text after the report", good + "more\n", not_report),
            ("a table line cut short, then more", good[:cut] + "\n" + good[cut:], not_report),
            ("constant series (all nan)", constant, "no finite points to draw"),
            # Read within bounds: lines of at most 100 bytes, at most 10^8 points.
            ("a line of 101 bytes", good.replace(lines[4], lines[4].ljust(101, "0")), not_report),
            ("a binary file", bytes(range(11, 256)) * 40, not_report),
            ("more than 10^8 points", good.replace(lines[0], "Number of data points: 100000001"), not_report),
            # A report that ends early, as a stopped run leaves it.
            ("cut after the count line", lines[0] + "\n", incomplete),
            ("cut inside the count", lines[0][:-1], incomplete),
            ("cut after the header", "\n".join(lines[:3]) + "\n", incomplete),
            ("cut inside the header", "\n".join(lines[:3])[:-4], incomplete),
            ("cut after a table line", "\n".join(lines[:40]) + "\n", incomplete),
            ("cut inside a table line", good[:cut], incomplete),
            ("cut after a table line's space", good[:good.index(lines[40]) + len(lines[40].split(" ")[0]) + 1],
             incomplete),
            ("cut after the table", "\n".join(lines[:-5]) + "\n", incomplete),
            ("cut inside H", good[:good.index("H = ") + 6], incomplete),
            ("cut inside the time", good[:-10], incomplete),
        ]
        for case, text, says in bad:
            path = os.path.join(tmp, "bad.rep")
            with open(path, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
            expect_refusal(case, path, os.path.join(tmp, "bad.svg"), says=f"rsexp-plot: {path}: {says}")
            os.remove(path)
        expect_refusal("missing file", os.path.join(tmp, "none"), os.path.join(tmp, "none.svg"))
        expect_refusal("/dev/zero, never ends", "/dev/zero", os.path.join(tmp, "zero.svg"))
        expect_refusal("directory", tmp, os.path.join(tmp, "dir.svg"))
        expect_refusal("no argument", "", os.path.join(tmp, "x.svg"))

    print(f"{len(failures)} failed" if failures else "plot tests passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
