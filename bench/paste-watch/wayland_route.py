#!/usr/bin/env python3
"""paste-watch's Wayland route against its X11 route, side by side.

Latency: the time from starting the copy (wl-copy on headless sway, xclip on
Xvfb) to the saved file's line on the watcher's output, for a 1920x1080
screenshot. Idle cost: the watcher's CPU time per minute while the clipboard
does not change, and that of the compositor or X server it keeps asking.

    bench/paste-watch/wayland_route.py BUILD_DIR [ROUNDS] [IDLE_SECONDS]

sway refuses to run as root; under root it runs as nobody.
"""
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

NOBODY = 65534


def screenshot_png(path, width=1920, height=1080):
    # Screen-like: a light page, dark text strokes, a few flat panels and a
    # gradient bar, as a window full of text and controls looks.
    rng = random.Random(1)
    rows = []
    panels = [(rng.randrange(width - 400), rng.randrange(height - 200), 400, 200,
               bytes([rng.randrange(256) for _ in range(3)])) for _ in range(6)]
    for y in range(height):
        row = bytearray(b"\xf4\xf4\xf4" * width)
        for (px, py, pw, ph, colour) in panels:
            if py <= y < py + ph:
                row[px * 3:(px + pw) * 3] = colour * pw
        if y % 18 < 11:
            for x in range(40, width - 40, 9):
                if (x * 7 + y * 13 + (y // 18) * 5) % 11 < 5:
                    row[x * 3:(x + 2) * 3] = b"\x20\x20\x28" * 2
        if y < 40:
            row[:] = b"".join(bytes([x * 255 // width, 80, 160]) for x in range(width))
        rows.append(b"\0" + bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
        out.write(chunk(b"IEND", b""))


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def wait_for(condition, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    raise SystemExit("timed out")


class Watcher:
    def __init__(self, tool, folder, env):
        self.out = open(os.path.join(folder, "lines"), "w+")
        self.proc = subprocess.Popen([tool, folder], env=env, stdout=self.out,
                                     stderr=subprocess.DEVNULL)
        self.seen = 0
        time.sleep(1)  # start-up is neither latency nor idle time

    def next_line(self, timeout=10):
        def more():
            self.out.seek(0)
            lines = self.out.read().splitlines()
            return len(lines) > self.seen
        try:
            wait_for(more, timeout)
        except SystemExit:
            raise SystemExit(f"no line {self.seen + 1}; watcher status {self.proc.poll()}")
        self.seen += 1

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def server_alone(server_pid, idle_seconds):
    """The server's own CPU per minute (ms) with no watcher asking it."""
    s0, t0 = cpu_ns(server_pid), time.monotonic()
    time.sleep(idle_seconds)
    return (cpu_ns(server_pid) - s0) * 60 / (time.monotonic() - t0) / 1e6


def measure(name, watcher, copy, rounds, server_pid, idle_seconds):
    # Warm-up: caches, the first connection of the copying client. On a busy
    # machine the watcher may still be starting, and a copy made before it
    # reads the clipboard is never saved: copy again then.
    for attempt in range(5):
        copy()
        try:
            watcher.next_line(timeout=3)
            break
        except SystemExit:
            if attempt == 4:
                raise
    times = []
    for _ in range(rounds):
        start = time.monotonic()
        copy()
        watcher.next_line()
        times.append((time.monotonic() - start) * 1000)
        time.sleep(0.1 + random.random() * 0.35)  # not in step with the watcher's ticks
    time.sleep(1)
    w0, s0, t0 = cpu_ns(watcher.proc.pid), cpu_ns(server_pid), time.monotonic()
    time.sleep(idle_seconds)
    w1, s1, t1 = cpu_ns(watcher.proc.pid), cpu_ns(server_pid), time.monotonic()
    per_minute = 60 / (t1 - t0)
    print(f"{name:8} copy to saved line: median {statistics.median(times):6.1f} ms, "
          f"min {min(times):6.1f}, max {max(times):6.1f} ({rounds} rounds); idle CPU per minute: "
          f"watcher {(w1 - w0) * per_minute / 1e6:6.1f} ms, server {(s1 - s0) * per_minute / 1e6:6.1f} ms")
    return statistics.median(times), (w1 - w0) * per_minute


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    idle = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    tool = os.path.abspath(os.path.join(build, "paste-watch/paste-watch"))
    work = tempfile.mkdtemp()
    procs = []
    try:
        shot = os.path.join(work, "shot.png")
        screenshot_png(shot)
        print(f"1920x1080 screenshot: {os.path.getsize(shot)} bytes")
        base = {k: v for k, v in os.environ.items()
                if k not in ("WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE", "SWAYSOCK")}

        # X11: Xvfb and xclip.
        rfd, wfd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-noreset", "-displayfd", str(wfd), "-screen", "0",
                                 "1920x1080x24"], pass_fds=[wfd], stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        os.close(wfd)
        display = os.read(rfd, 64).decode().strip()
        x_env = dict(base, DISPLAY=":" + display)
        print(f"X server alone: {server_alone(xvfb.pid, idle):.1f} ms CPU per minute")
        x_out = os.path.join(work, "x11")
        os.mkdir(x_out)
        x_watch = Watcher(tool, x_out, x_env)

        def xclip():
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", shot],
                           env=x_env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        x_median, x_idle = measure("X11", x_watch, xclip, rounds, xvfb.pid, idle)
        x_watch.stop()

        # Wayland: headless sway, wl-copy.
        runtime = os.path.join(work, "runtime")
        home = os.path.join(work, "home")
        os.mkdir(runtime, 0o700)
        os.mkdir(home, 0o700)
        with open(os.path.join(runtime, "config"), "w") as f:
            f.write("output HEADLESS-1 resolution 1920x1080\n")
        argv = ["sway", "-c", os.path.join(runtime, "config")]
        if os.geteuid() == 0:
            os.chown(work, NOBODY, NOBODY)
            for d in (runtime, home):
                os.chown(d, NOBODY, NOBODY)
            argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + argv
        sway = subprocess.Popen(argv, env=dict(base, XDG_RUNTIME_DIR=runtime, HOME=home,
                                               WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                               WLR_RENDERER="pixman"),
                                stderr=subprocess.DEVNULL)
        procs.append(sway)
        socket = wait_for(lambda: next((n for n in os.listdir(runtime)
                                        if n.startswith("wayland-") and "." not in n), None))
        w_env = dict(base, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket)
        time.sleep(1)
        print(f"sway alone: {server_alone(sway.pid, idle):.1f} ms CPU per minute")
        w_out = os.path.join(work, "wayland")
        os.mkdir(w_out)
        w_watch = Watcher(tool, w_out, w_env)

        def wl_copy():
            with open(shot, "rb") as f:
                subprocess.run(["wl-copy", "-t", "image/png"], stdin=f, env=w_env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w_median, w_idle = measure("Wayland", w_watch, wl_copy, rounds, sway.pid, idle)
        w_watch.stop()
        print(f"Wayland/X11: latency {w_median / x_median:.2f}x, idle watcher CPU "
              f"{w_idle / max(x_idle, 1):.2f}x")
    finally:
        for p in procs:
            p.kill()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
