"""What a user would see going wrong in a picture of the window.

The screenshot tests keep their pictures for people to look at; check_shot()
also judges each one, from the picture itself and from the probe of the
page it shows:

- the window shows something: a page that failed to load draws one flat
  colour; something stands out from its background (text the user can
  read), and that text is lighter than the background in the dark scheme
  and darker in the light one (a dialog's dimmed backdrop keeps that);
- every control the page probe places (an [x, y] centre) lies inside the
  window, where a user can reach it;
- when the window's own account of its texts comes with the picture (the
  "texts" of the "shot" probe), no text runs past the window's edge unless
  it sits in a scrolling area, and a disabled text is drawn with less
  contrast than the enabled texts of its colour: not as enabled.

The picture is read through ImageMagick's convert (as PPM).
"""
import shutil
import subprocess
from collections import Counter

READABLE = 80         # colour distance from the background that text reaches
INK_STEP = 0.4        # luminance step between a stroke and what surrounds it



class Picture:
    def __init__(self, path):
        self.path = str(path)
        data = subprocess.run(["convert", self.path, "-depth", "8", "ppm:-"],
                              capture_output=True, check=True, timeout=30).stdout
        # P6 <w> <h> <max>, then the pixels
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        assert fields[0] == b"P6", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def colours(self, x0=0, y0=0, x1=None, y1=None, step=1):
        """How often each colour occurs in a rectangle (clipped to the picture)."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(x1)), min(self.height, int(y1))
        count = Counter()
        for y in range(y0, y1, step):
            row = 3 * y * self.width
            for x in range(x0, x1, step):
                i = row + 3 * x
                count[self.pixels[i:i + 3]] += 1
        return count

    def ink_polarity(self, tile=12):
        """(dark, light): in how many tiles of the picture strokes darker,
        or lighter, than what surrounds them stand out; text in the light
        scheme is dark on light, light on dark in the dark one, on a page and
        on a dialog over its dimmed backdrop alike."""
        px, w = self.pixels, self.width
        lum = [(2126 * px[i] + 7152 * px[i + 1] + 722 * px[i + 2]) // 2550
               for i in range(0, len(px), 3)]             # 0..1000
        dark = light = 0
        for ty in range(0, self.height - tile + 1, tile):
            for tx in range(0, w - tile + 1, tile):
                vals = [v for y in range(ty, ty + tile) for v in lum[y * w + tx:y * w + tx + tile]]
                lo, hi = min(vals), max(vals)
                if hi - lo < 1000 * INK_STEP:
                    continue
                mid = (lo + hi) / 2
                below = sum(1 for v in vals if v < mid)
                if below < len(vals) - below:
                    dark += 1
                elif below > len(vals) - below:
                    light += 1
        return dark, light

    def ink(self, x0, y0, x1, y1):
        """The contrast of what is drawn in a rectangle: how far its most
        distant colour lies from its commonest one (the background)."""
        count = self.colours(x0, y0, x1, y1)
        if not count:
            return 0
        back = count.most_common(1)[0][0]
        return max(distance(back, c) for c in count)


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def points(probe, path=""):
    """(where, [x, y]) for every control centre a probe gives."""
    if isinstance(probe, dict):
        for k, v in probe.items():
            yield from points(v, f"{path}.{k}" if path else k)
    elif isinstance(probe, list):
        if len(probe) == 2 and all(isinstance(v, int) and not isinstance(v, bool) for v in probe):
            yield path, probe
        else:
            for i, v in enumerate(probe):
                yield from points(v, f"{path}[{i}]")


def luminance(c):
    return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255


def check_picture(pic, probes=(), shot=None, skip=(), scheme=None):
    """The checks above on a picture; probes are page probes whose centres
    must be inside the window; skip names centres (by their path in the
    probe, e.g. "rows[3].who") left out on purpose; scheme ("light",
    "dark") is the colour scheme the window should show."""
    faults = []
    count = pic.colours(step=2)
    total = sum(count.values())
    back, most = count.most_common(1)[0]
    if most > 0.995 * total:
        faults.append(f"the window is one flat colour {back.hex()}")
    contrast = max(distance(back, c) for c in count)
    if contrast < READABLE:
        faults.append(f"nothing stands out from the background {back.hex()} "
                      f"(contrast {contrast} at most)")
    if scheme is not None:
        dark_ink, light_ink = pic.ink_polarity()
        if (light_ink > dark_ink) != (scheme == "dark"):
            faults.append(f"the {scheme} scheme draws its text {'dark' if dark_ink > light_ink else 'light'}"
                          f" ({dark_ink} places of dark text, {light_ink} of light)")
    for probe in probes:
        for where, (x, y) in points(probe):
            if where in skip:
                continue
            if not (0 <= x < pic.width and 0 <= y < pic.height):
                faults.append(f"{where} at {x},{y} lies outside the {pic.width}x{pic.height} window")
    texts = (shot or {}).get("texts") or []
    for t in texts:
        x, y, w, h = t["rect"]
        if not t.get("scroll") and (x < -1 or y < -1 or x + w > pic.width + 1
                                    or y + h > pic.height + 1):
            faults.append(f"text {t['text']!r} at {t['rect']} runs past the window's edge")
    # a disabled text drawn like the enabled ones of its colour
    ink = {}
    for i, t in enumerate(texts):
        x, y, w, h = t["rect"]
        if w > 2 and h > 2 and 0 <= x and 0 <= y and x + w <= pic.width and y + h <= pic.height:
            ink[i] = pic.ink(x, y, x + w, y + h)
    for i, t in enumerate(texts):
        if t.get("enabled", True) or i not in ink or "color" not in t:
            continue
        peers = [ink[j] for j, u in enumerate(texts)
                 if j in ink and u.get("enabled", True) and u.get("color") == t["color"]
                 and u.get("type") == t.get("type")]
        if peers and min(peers) > 0 and ink[i] >= 0.9 * min(peers):
            faults.append(f"disabled {t['text']!r} is drawn as its enabled neighbours are "
                          f"(contrast {ink[i]} against {min(peers)})")
    assert not faults, f"{pic.path}: " + "; ".join(faults)


def check_shot(app, path=None, probes=(), title="Orvane Kiv", skip=(), scheme=None):
    """Takes a picture of the window titled title, keeps it at path (when
    given) and checks it; gives the Picture."""
    shot = next(s for s in app.shots() if s["title"] == title)
    if path is not None:
        shutil.copyfile(shot["file"], path)
    pic = Picture(shot["file"])
    check_picture(pic, probes, shot, skip, scheme)
    return pic
