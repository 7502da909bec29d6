#!/usr/bin/env python3
"""Screens rendered by a real browser, for the benchmarks.

Writes four local pages (a text article, a dashboard with gradients and
charts, a photograph-like canvas in a page, canvas noise) and has headless
chromium take a screenshot of each at every size asked for:

    bench/browser_pages.py OUT_DIR 1920x1080 3840x2160 ...

Writes OUT_DIR/<page>-<W>x<H>.png and skips screenshots that exist. Needs
chromium (scripts/install-bench-deps).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

WORDS = ("the of and to in is that for on with as by this from at are be or an it which was "
         "window frame encoder clipboard screen render pixel buffer quality latency display "
         "network request response session memory thread queue process signal value").split()


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 18))]
    return " ".join(words).capitalize() + "."


def text_page(rng):
    paragraphs = []
    for i in range(40):
        if i % 7 == 3:
            code = "\n".join(
                "    " * rng.randint(0, 3) + " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 8)))
                + ("(" + rng.choice(WORDS) + ");" if rng.random() < 0.5 else "")
                for _ in range(rng.randint(4, 9)))
            paragraphs.append(f"<pre>{code}</pre>")
        elif i % 5 == 0:
            paragraphs.append(f"<h2>{sentence(rng)[:40]}</h2>")
        else:
            paragraphs.append("<p>" + " ".join(sentence(rng) for _ in range(rng.randint(3, 7))) + "</p>")
    return f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; font: 16px/1.55 sans-serif; color: #222; background: #fff; }}
nav {{ position: fixed; left: 0; top: 0; bottom: 0; width: 240px; background: #f4f4f6;
      border-right: 1px solid #ddd; padding: 16px; font-size: 14px; }}
nav a {{ display: block; color: #2455c3; margin: 6px 0; }}
main {{ margin-left: 290px; max-width: 900px; padding: 24px; }}
pre {{ background: #f6f8fa; padding: 12px; font: 14px monospace; color: #6a1b9a; }}
h2 {{ color: #1a3d7c; }}
</style></head><body><nav>{"".join(f"<a>{sentence(rng)[:28]}</a>" for _ in range(30))}</nav>
<main>{"".join(paragraphs)}</main></body></html>"""


def dashboard_page(rng):
    cards = []
    for i in range(9):
        points = []
        v = 50.0
        for x in range(0, 101, 2):
            v = min(95, max(5, v + rng.uniform(-8, 8)))
            points.append(f"{x},{v:.1f}")
        hue = rng.randint(0, 359)
        chart = f"""<svg viewBox="0 0 100 100" preserveAspectRatio="none">
<defs><linearGradient id="g{i}" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="hsl({hue},70%,55%)" stop-opacity="0.8"/>
<stop offset="1" stop-color="hsl({hue},70%,55%)" stop-opacity="0.05"/></linearGradient></defs>
<polygon fill="url(#g{i})" points="0,100 {' '.join(points)} 100,100"/>
<polyline fill="none" stroke="hsl({hue},70%,40%)" stroke-width="0.8" points="{' '.join(points)}"/></svg>"""
        rows = "".join(
            f"<tr><td>{rng.choice(WORDS)}</td><td>{rng.randint(10, 9999)}</td><td>{rng.uniform(0, 100):.1f}%</td></tr>"
            for _ in range(4))
        cards.append(f"""<div class="card"><h3>{sentence(rng)[:24]}</h3>
<div class="big">{rng.randint(100, 99999):,}</div>{chart}<table>{rows}</table></div>""")
    return f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; font: 14px sans-serif; color: #eef;
       background: linear-gradient(135deg, #1d2b4f 0%, #3a1f5d 50%, #0f4c5c 100%); min-height: 100vh; }}
header {{ height: 56px; background: linear-gradient(90deg, #283e6b, #5b3a8c); display: flex;
         align-items: center; padding: 0 24px; font-size: 20px; box-shadow: 0 2px 8px #0008; }}
.grid {{ display: grid; grid-template-columns: repeat(3, 1fr); gap: 20px; padding: 20px; }}
.card {{ background: linear-gradient(180deg, #ffffff22, #ffffff08); border-radius: 14px;
        padding: 16px; box-shadow: 0 6px 20px #0006; }}
.big {{ font-size: 34px; font-weight: bold; }}
svg {{ width: 100%; height: 22vh; }}
table {{ width: 100%; border-collapse: collapse; }} td {{ padding: 3px; border-bottom: 1px solid #fff2; }}
</style></head><body><header>{sentence(rng)[:40]}</header><div class="grid">{"".join(cards)}</div></body></html>"""


# Layered value noise with a sky gradient and grain, drawn into a canvas:
# the look of a photograph, made on the spot.
PHOTO_SCRIPT = """
const c = document.getElementById('c'); const w = c.width = c.clientWidth, h = c.height = c.clientHeight;
const ctx = c.getContext('2d'); const img = ctx.createImageData(w, h);
let seed = 7; const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
const N = 256, grid = new Float32Array(N * N).map(() => rnd() * 2 - 1);
const at = (i, j) => grid[(j & 255) * N + (i & 255)];
function noise(x, y) { const xi = Math.floor(x), yi = Math.floor(y); let fx = x - xi, fy = y - yi;
  fx = fx * fx * (3 - 2 * fx); fy = fy * fy * (3 - 2 * fy);
  const a = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * fx, b = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * fx;
  return a + (b - a) * fy; }
for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
  let v = 0, amp = 1, f = 1 / 180; for (let o = 0; o < 6; o++, amp *= 0.6, f *= 2.1) v += amp * noise(x * f + o * 17, y * f);
  const sky = Math.min(1, Math.max(0, 1 - y / (h * (0.55 + 0.1 * v)))), lum = 110 + 60 * v, k = (y * w + x) * 4;
  const g = () => (rnd() - 0.5) * 14;
  img.data[k] = sky * 150 + (1 - sky) * (lum + 25) + g(); img.data[k + 1] = sky * 185 + (1 - sky) * lum + g();
  img.data[k + 2] = sky * 235 + (1 - sky) * lum * 0.7 + g(); img.data[k + 3] = 255; }
ctx.putImageData(img, 0, 0);
"""


def photo_page(rng):
    return f"""<!doctype html><html><head><meta charset="utf-8"><style>
body {{ margin: 0; font: 15px sans-serif; background: #eceff3; color: #333; }}
.bar {{ height: 44px; background: #fff; border-bottom: 1px solid #ccd; padding: 12px 20px; box-sizing: border-box; }}
.view {{ display: flex; height: calc(100vh - 44px); }}
aside {{ width: 22%; padding: 16px; }} canvas {{ flex: 1; margin: 16px; height: calc(100% - 32px);
  box-shadow: 0 4px 16px #0005; }}
</style></head><body><div class="bar">{sentence(rng)[:50]}</div><div class="view"><aside>
{"".join(f"<p>{sentence(rng)}</p>" for _ in range(12))}</aside><canvas id="c"></canvas></div>
<script>{PHOTO_SCRIPT}</script></body></html>"""


def noise_page(rng):
    return """<!doctype html><html><head><style>body{margin:0}canvas{width:100vw;height:100vh;display:block}</style>
</head><body><canvas id="c"></canvas><script>
const c = document.getElementById('c'); const w = c.width = innerWidth, h = c.height = innerHeight;
const ctx = c.getContext('2d'); const img = ctx.createImageData(w, h);
let s = 1; for (let i = 0; i < img.data.length; i++) { s = (s * 1103515245 + 12345) % 2147483648;
  img.data[i] = (i & 3) == 3 ? 255 : s >> 23; }
ctx.putImageData(img, 0, 0);</script></body></html>"""


PAGES = {"browser-text": text_page, "browser-dashboard": dashboard_page,
         "browser-photo": photo_page, "browser-noise": noise_page}


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        print("chromium is missing: run scripts/install-bench-deps", file=sys.stderr)
        return 1
    for name, make in PAGES.items():
        page = os.path.join(out, name + ".html")
        with open(page, "w") as f:
            f.write(make(random.Random(name)))
        for size in sys.argv[2:]:
            width, height = size.split("x")
            shot = os.path.join(out, f"{name}-{size}.png")
            if os.path.exists(shot):
                continue
            profile = tempfile.mkdtemp()
            try:
                subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                "--no-first-run", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                                "--force-device-scale-factor=1", f"--user-data-dir={profile}",
                                "--virtual-time-budget=10000", f"--screenshot={shot}",
                                f"--window-size={width},{height}", "file://" + os.path.abspath(page)],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
            finally:
                shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
