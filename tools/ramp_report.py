#!/usr/bin/env python3
"""The ramp report: reads what tools/winrates left in its folder and writes a Markdown table
(one row per level) with the ramp's checks under it, and an SVG picture of the win rates
against the level, both models, with the band.

  tools/ramp_report.py RUNS_DIR [--md docs/ramp.md] [--svg docs/ramp.svg]

RUNS_DIR holds content.txt and features.txt (the content check's lines), runs/<L>-person.json
and runs/<L>-exact.json (attempts from the stores), runs/seed<S>.json (the person's runs from a
fresh start, for the coins) and stores/seed<S>-level<LL>.db (the stores saved on arrival, for
the upgrades).
"""

import argparse
import glob
import json
import os
import re
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
UPGRADE_TOP = 7  # the spot and strength upgrades' top level


def load(path):
    try:
        with open(path) as f:
            return json.loads(f.read().strip().splitlines()[-1])
    except (OSError, ValueError, IndexError):
        return None


def band(level, kind, first):
    if level <= 3:
        return 85, 100
    if first and kind != "roll":
        return 60, 90
    return 35, 90


def levels_of(runs):
    content, features = {}, {}
    for line in open(os.path.join(runs, "content.txt")):
        m = re.match(r"Level (\d+): (\S+): (.*)", line.strip())
        if m:
            content[int(m.group(1))] = (m.group(2), m.group(3))
    path = os.path.join(runs, "features.txt")
    if os.path.exists(path):
        for line in open(path):
            m = re.match(r"Level (\d+): \S+: \((.*)\)", line.strip())
            if m:
                features[int(m.group(1))] = [p.strip() for p in m.group(2).split(", ")]
    return content, features


def news(content, features, plan):
    """What each level brings first: its kind, a prop kind, a track length; the plan's words."""
    seen, out = set(), {}
    for level in sorted(content):
        name, desc = content[level]
        kind = desc.split(",")[0]
        f = features.get(level, [])
        items = []
        if ("kind", kind) not in seen:
            items.append("first " + kind)
            seen.add(("kind", kind))
        for part in f:
            if part.startswith("props ") and kind == "roll":
                for p in part[6:].split():
                    if p != "none" and ("prop", p.split("x")[0]) not in seen:
                        seen.add(("prop", p.split("x")[0]))
                        items.append(p.split("x")[0])
            if part.endswith(" steps") and kind == "roll" and ("steps", part) not in seen:
                seen.add(("steps", part))
                if level > 1:
                    items.append(part)
        if level in plan and plan[level]:
            items.append(plan[level])
        out[level] = "; ".join(items)
    return out


def powers(desc):
    m = re.search(r"jars \(([^)]*)\)", desc)
    jars = m.group(1) if m else ""
    m = re.search(r"enemy powers ([\d. ]+)", desc)
    enemies = m.group(1).strip() if m else ""
    return jars, enemies


def pct(x):
    return "%.0f" % (100 * x)


def svg(rows, path):
    W, H, L, R, T, B = 900, 420, 50, 20, 30, 45
    n = max(r["level"] for r in rows)
    x = lambda lv: L + (lv - 0.5) * (W - L - R) / n
    y = lambda v: T + (1 - v) * (H - T - B)
    bw = (W - L - R) / n
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="11">' % (W, H),
           '<rect width="100%" height="100%" fill="white"/>']
    for r in rows:
        lo, hi = r["band"]
        out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#cfe8cf"/>' %
                   (x(r["level"]) - bw / 2, y(hi / 100), bw, y(lo / 100) - y(hi / 100)))
    for v in range(0, 101, 10):
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' %
                   (L, W - R, y(v / 100), y(v / 100)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%d %%</text>' % (L - 4, y(v / 100) + 4, v))
    for lv in range(5, n + 1, 5):
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x(lv), H - B + 15, lv))
    out.append('<text x="%d" y="%d" text-anchor="middle">level</text>' % ((W + L) / 2, H - 8))

    def series(key, colour, dash):
        pts = [(x(r["level"]), y(r[key]["rate"])) for r in rows if r.get(key)]
        if not pts:
            return
        out.append('<polyline fill="none" stroke="%s" stroke-width="1.6" %s points="%s"/>' % (
            colour, 'stroke-dasharray="4 3"' if dash else "",
            " ".join("%.1f,%.1f" % p for p in pts)))
        for r in rows:
            if r.get(key):
                cx = x(r["level"])
                out.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="%s" '
                           'stroke-opacity="0.5"/>' % (cx, cx, y(r[key]["low"]),
                                                       y(r[key]["high"]), colour))
                out.append('<circle cx="%.1f" cy="%.1f" r="2.4" fill="%s"/>' %
                           (cx, y(r[key]["rate"]), colour))
    series("exact", "#999999", True)
    series("person", "#1f5fbf", False)
    ma = [(x(r["level"]), y(r["ma5"])) for r in rows if r.get("ma5") is not None]
    if ma:
        out.append('<polyline fill="none" stroke="#d9731a" stroke-width="2" points="%s"/>' %
                   " ".join("%.1f,%.1f" % p for p in ma))
    legend = [("#1f5fbf", "person model (95 % interval)"), ("#999999", "exact model"),
              ("#d9731a", "person, 5-level moving average"), ("#cfe8cf", "band")]
    for i, (c, t) in enumerate(legend):
        lx = L + 10 + i * 205
        out.append('<rect x="%d" y="8" width="14" height="10" fill="%s"/>' % (lx, c))
        out.append('<text x="%d" y="17">%s</text>' % (lx + 18, t))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("runs")
    ap.add_argument("--md", default=os.path.join(ROOT, "docs", "ramp.md"))
    ap.add_argument("--svg", default=os.path.join(ROOT, "docs", "ramp.svg"))
    ap.add_argument("--command", default="tools/ramp", help="the command named in the report")
    args = ap.parse_args()
    content, features = levels_of(args.runs)
    plan = {}
    plan_path = os.path.join(HERE, "levelgen", "plan.json")
    if os.path.exists(plan_path):
        plan = {e["level"]: e.get("new", "") for e in json.load(open(plan_path))["levels"]}
    new = news(content, features, plan)

    # Coins over the person's runs from a fresh start, by level, all seeds pooled.
    earned, spent = {}, {}
    seeds = sorted(glob.glob(os.path.join(args.runs, "runs", "seed*.json")))
    for path in seeds:
        run = load(path)
        for e in (run or {}).get("levels", []):
            earned[e["level"]] = earned.get(e["level"], 0) + e["coinsEarned"]
            spent[e["level"]] = spent.get(e["level"], 0) + e["coinsSpent"]

    rows, seen = [], set()
    for level in sorted(content):
        name, desc = content[level]
        kind = desc.split(",")[0]
        first = kind not in seen
        seen.add(kind)
        row = {"level": level, "name": name, "kind": kind, "band": band(level, kind, first)}
        row["jars"], row["enemies"] = powers(desc)
        for model in ("person", "exact"):
            run = load(os.path.join(args.runs, "runs", "%d-%s.json" % (level, model)))
            if run and run.get("attempts"):
                lvl = (run.get("levels") or [{}])[0]
                row[model] = {"rate": run["winRate"], "low": run["winLow"], "high": run["winHigh"],
                              "n": run["attempts"], "median": run.get("medianSeconds", 0),
                              "lost": run["attempts"] - lvl.get("wins", 0)}
        rows.append(row)
    measured = [r for r in rows if r.get("person")]
    for i, r in enumerate(rows):
        window = [w["person"]["rate"] for w in rows[max(0, i - 4):i + 1] if w.get("person")]
        r["ma5"] = sum(window) / len(window) if len(window) == 5 else None

    lines = ["# The ramp", "",
             "Regenerated by `%s` (the measured figures below come from that run). Win rates "
             "of the person-like and the exact model, each from attempts started afresh from the "
             "stores the person model saved on first reaching the level (seeds 1-%d), with 95 %% "
             "Wilson intervals; the median attempt in game seconds (start panel to end panel, "
             "person); coins earned and spent on the level over the person's runs from a fresh "
             "start. Band: levels 1-3 at least 85 %%, the first battle, cannon and drawing level "
             "60-90 %%, every other level 35-90 %%. New: what the level shows first (a kind of level, "
             "a prop: carried jar, bouncer, spinner, sweeper, turner (a turning paddle or flag), "
             "turret; a track's length), then the generator plan's words." % (
                 args.command, len(seeds)), "",
             "![win rate against level](ramp.svg)", "",
             "| level | kind | new | jars | enemies | person % [95 %] (n) | exact % [95 %] (n) "
             "| band | median s | earned | spent |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        def cell(m):
            v = r.get(m)
            return "%s [%s, %s] (%d)" % (pct(v["rate"]), pct(v["low"]), pct(v["high"]),
                                         v["n"]) if v else "-"
        lo, hi = r["band"]
        p = r.get("person")
        mark = "" if not p else ("" if lo <= 100 * p["rate"] <= hi else " **out**")
        jars = r["jars"] if len(r["jars"]) < 60 else r["jars"][:57] + "..."
        lines.append("| %d | %s | %s | %s | %s | %s%s | %s | %d-%d | %s | %s | %s |" % (
            r["level"], r["kind"], new.get(r["level"], ""), jars, r["enemies"], cell("person"),
            mark, cell("exact"), lo, hi, "%.0f" % p["median"] if p else "-",
            earned.get(r["level"], "-"), spent.get(r["level"], "-")))

    # The checks.
    checks = []
    out_band = [r["level"] for r in measured
                if not r["band"][0] <= 100 * r["person"]["rate"] <= r["band"][1]]
    checks.append(("every level in its band", not out_band and len(measured) == len(rows),
                   "%d of %d measured levels in band; out: %s" % (
                       len(measured) - len(out_band), len(measured), out_band or "none")))
    ma = {r["level"]: r["ma5"] for r in rows if r.get("ma5") is not None}
    if 5 in ma and max(ma) >= 60:
        drop = 100 * (ma[5] - ma[max(ma)])
        checks.append(("5-level moving average falls at least 15 points from level 5 to 60",
                       drop >= 15, "%.1f %% at level 5, %.1f %% at level %d: %.1f points" % (
                           100 * ma[5], 100 * ma[max(ma)], max(ma), drop)))
    gaps = [(b["level"], 100 * abs(b["person"]["rate"] - a["person"]["rate"]))
            for a, b in zip(rows, rows[1:]) if a.get("person") and b.get("person")]
    wide = [(lv, round(g)) for lv, g in gaps if g > 30]
    checks.append(("neighbours within 30 points", not wide,
                   "largest %.0f points; over 30 at (level, points) %s" % (
                       max([g for _, g in gaps] or [0]), wide or "none")))
    never = [r["level"] for r in measured if r["level"] >= 3 and r["person"]["lost"] == 0]
    checks.append(("every level from 3 lost at least once", not never,
                   "never lost: %s" % (never or "none")))
    slow = [(r["level"], round(r["person"]["median"])) for r in measured
            if not 15 <= r["person"]["median"] <= 90]
    checks.append(("median attempt 15-90 s", not slow,
                   "outside (level, s): %s" % (slow or "none")))
    te = sum(v for k, v in earned.items() if k <= 60)
    ts = sum(v for k, v in spent.items() if k <= 60)
    if te:
        checks.append(("coins spent at least 80 % of earned over the sixty", ts >= 0.8 * te,
                       "spent %d of %d earned (%.0f %%), %d runs" % (ts, te, 100 * ts / te,
                                                                    len(seeds))))
    early = []
    for path in sorted(glob.glob(os.path.join(args.runs, "stores", "seed*-level*.db"))):
        m = re.search(r"seed(\d+)-level(\d+)\.db$", path)
        if not m or int(m.group(1)) > 3 or int(m.group(2)) >= 40:
            continue
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        vals = dict(db.execute("select key, value from prefs where key in "
                               "('spotLevel', 'strengthLevel')").fetchall())
        db.close()
        if vals.get("spotLevel", 1) >= UPGRADE_TOP and vals.get("strengthLevel", 1) >= UPGRADE_TOP:
            early.append((int(m.group(1)), int(m.group(2))))
    checks.append(("spot and strength not both at the top before level 40 (seeds 1-3)", not early,
                   "both at the top on arrival at (seed, level): %s" % (early or "none")))
    lines += ["", "## Checks", "", "| check | holds | figures |", "|---|---|---|"]
    for name, ok, fig in checks:
        lines.append("| %s | %s | %s |" % (name, "yes" if ok else "**no**", fig))
    os.makedirs(os.path.dirname(args.md), exist_ok=True)
    with open(args.md, "w") as f:
        f.write("\n".join(lines) + "\n")
    svg(rows, args.svg)
    for name, ok, fig in checks:
        print("%-70s %-4s %s" % (name, "yes" if ok else "NO", fig))
    return 0


if __name__ == "__main__":
    sys.exit(main())
