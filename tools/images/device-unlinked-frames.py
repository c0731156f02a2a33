#!/usr/bin/env python3
"""Draws the no-device page's pictures into Resources/images: the still illustration device_unlinked (and its dark
form) and the animation frames dynamic_1 ... dynamic_50 laid over it. All share one 730 x 560 canvas; the frames are
transparent but for the cable, the plug and the ripples. Frames 2-27 bring the plug towards the computer's port
(easing out), frames 29-50 light the ripples at the port one after another; frame 50 is what stays.

Usage: tools/images/device-unlinked-frames.py [Resources/images]"""
import math
import os
import sys

W, H = 730, 560
PORT = (500, 318)            # the computer's port, on the right of its base
PLUG_START = (660, 420)      # where the plug's tip starts
PLUG_END = (534, 318)        # where it stops: short of the port, since nothing is linked
STROKE = "#8e8e96"
ACCENT = "#2f7cf6"


def still(dark):
    body = "#2a2a2f" if dark else "#f4f4f7"
    screen = "#3a3a41" if dark else "#dcdce2"
    base = "#323238" if dark else "#e6e6ea"
    floor = "#202024" if dark else "#ececf0"
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
  <!-- No device: a computer and a phone on a desk, their cable not plugged in (the frames dynamic_* draw it). -->
  <ellipse cx="380" cy="402" rx="300" ry="20" fill="{floor}" />
  <g stroke="{STROKE}" stroke-width="4" stroke-linejoin="round" stroke-linecap="round">
    <rect x="150" y="110" width="310" height="196" rx="14" fill="{body}" />
    <rect x="168" y="128" width="274" height="160" rx="4" fill="{screen}" stroke="none" />
    <path d="M128 306h354l22 30a6 6 0 0 1 -5 9h-388a6 6 0 0 1 -5 -9z" fill="{base}" />
    <path d="M270 326h70" />
    <rect x="492" y="310" width="10" height="16" rx="2" fill="{screen}" />
    <rect x="586" y="174" width="92" height="168" rx="16" fill="{body}" />
    <rect x="597" y="194" width="70" height="124" rx="3" fill="{screen}" stroke="none" />
    <path d="M624 330h16" />
  </g>
  <g fill="none" stroke="{STROKE}" stroke-width="3" stroke-linecap="round" opacity="0.6">
    <path d="M228 190l28 28m0 -28l-28 28" />
    <path d="M354 190l28 28m0 -28l-28 28" />
    <path d="M262 252q43 -26 86 0" />
  </g>
</svg>
"""


def ease_out(t):
    return 1 - (1 - t) ** 3


def frame(n):
    # Where the plug is: moving on frames 1-27, resting from 28 on; the ripples light from frame 29.
    t = ease_out(min(max((n - 1) / 26.0, 0.0), 1.0))
    x = PLUG_START[0] + (PLUG_END[0] - PLUG_START[0]) * t
    y = PLUG_START[1] + (PLUG_END[1] - PLUG_START[1]) * t
    # The cable hangs from the phone's bottom and reaches the plug's tail from the right.
    tail = (x + 40, y)
    cable = f"M632 342C632 400 {tail[0] + 50:.1f} {tail[1]:.1f} {tail[0]:.1f} {tail[1]:.1f}"
    plug = (f'<rect x="{x + 8:.1f}" y="{y - 11:.1f}" width="32" height="22" rx="5" fill="#c6c6ce" stroke="{STROKE}" '
            f'stroke-width="3" />'
            f'<rect x="{x - 6:.1f}" y="{y - 6:.1f}" width="14" height="12" rx="2" fill="{STROKE}" />')
    ripples = []
    if n >= 29:
        p = (n - 28) / 22.0  # 0 .. 1 over frames 29-50
        for k, r in enumerate((16, 26, 36)):
            o = min(max(p * 3 - k, 0.0), 1.0)
            if o <= 0:
                continue
            a0, a1 = math.radians(-50), math.radians(50)
            cx, cy = (PORT[0] + PLUG_END[0]) / 2, PORT[1]
            x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
            x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
            ripples.append(f'<path d="M{x0:.1f} {y0:.1f}A{r} {r} 0 0 1 {x1:.1f} {y1:.1f}" opacity="{o:.2f}" />')
            ripples.append(f'<path d="M{2 * cx - x0:.1f} {y0:.1f}A{r} {r} 0 0 0 {2 * cx - x1:.1f} {y1:.1f}" '
                           f'opacity="{o:.2f}" />')
    ripple_group = (f'\n  <g fill="none" stroke="{ACCENT}" stroke-width="3" stroke-linecap="round" '
                    f'stroke-dasharray="5 6">\n    ' + "\n    ".join(ripples) + "\n  </g>") if ripples else ""
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
  <!-- Frame {n} of the no-device animation, laid over device_unlinked. -->
  <path d="{cable}" fill="none" stroke="{STROKE}" stroke-width="5" stroke-linecap="round" />
  {plug}{ripple_group}
</svg>
"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../Resources/images")
    with open(os.path.join(out, "device_unlinked.svg"), "w") as f:
        f.write(still(False))
    with open(os.path.join(out, "device_unlinked.dark.svg"), "w") as f:
        f.write(still(True))
    for n in range(1, 51):
        with open(os.path.join(out, f"dynamic_{n}.svg"), "w") as f:
            f.write(frame(n))


if __name__ == "__main__":
    main()
