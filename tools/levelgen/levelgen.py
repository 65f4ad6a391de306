#!/usr/bin/env python3
"""Writes level templates as composed content: a base (the run `runs/steps9`, or a hand-made
battle, cannon or drawing level) plus its differences, the way the hand-made levels are written.

  tools/levelgen/levelgen.py --plan tools/levelgen/plan.json      # every planned level
  tools/levelgen/levelgen.py --level 23 --kind roll --seed 7 --difficulty 0.6 --need 8 \
      --props sweeper,bouncer --steps 10                          # one level, printed
  tools/levelgen/levelgen.py --plan tools/levelgen/plan.json --only 23 --out /tmp/x

The same seed and figures always write the same file. A roll level is a pitted track
(runs/pitted9, or runs/pitted9_3 when hard with a bare run-out) with steps added past the ninth
where asked: weaker jars on the steps between the catch pits, a pair of big jars closing the lane
at each pit's far lip, each just under the power of the kind `need` (2^(need-1)), and the props
on the run-out. A weaker bottle holes a wall jar and drops into the pit before it, and a pile of
them stays there, so the needed kind decides; clearing every jar, walls included, is a second way
to win.
"""

import argparse
import json
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LEVELS = os.path.join(ROOT, "content", "templates", "levels")

# The staircase of runs/steps9: step k (from 1) is centred at z0 + dz (k-1), y0 + dy (k-1); a
# jar's origin stands JAR_LIFT above its step's centre, and a jar stacked on another stands the
# lower jar's height higher.
Z0, Y0, DZ, DY = 11.1, -0.6407, 1.4, -0.5221
JAR_LIFT = 0.2547
FLOOR_TOP = -7.1992
HEIGHT = {"blue": 0.85, "balls": 0.85, "clay": 0.85, "big": 1.2}
# Where a wall of jars/wall_pair stands at the far lip of the pitted tracks' pits (steps 2, 4, 6).
WALLS = [(-1.2553, 13.0), (-2.2995, 15.8), (-3.3437, 18.6)]
LAND = ["Landing", "LandingRailL", "LandingRailR", "Finish", "FinishPostL", "FinishPostR",
        "FinishBanner", "BackWall"]
BASE_POS = {
    "Landing": [0, -5.3983, 24.0], "LandingRailL": [-1.72, -4.8436, 24.0],
    "LandingRailR": [1.72, -4.8436, 24.0], "Finish": [0, -4.638, 24.5],
    "FinishPostL": [-1.72, -4.238, 24.5], "FinishPostR": [1.72, -4.238, 24.5],
    "FinishBanner": [0, -3.238, 24.5], "BackWall": [0, -4.838, 25.15],
}
PALETTE = [
    [0.86, 0.8, 0.7], [0.88, 0.78, 0.82], [0.74, 0.84, 0.9], [0.8, 0.88, 0.74],
    [0.92, 0.84, 0.66], [0.82, 0.76, 0.9], [0.9, 0.74, 0.7], [0.76, 0.86, 0.84],
]
PROPS = ["bouncer", "sweeper", "spinner", "carried", "turret", "paddle"]


def r4(v):
    return round(v, 4)


def step_z(k):
    return r4(Z0 + DZ * (k - 1))


def step_y(k):
    return r4(Y0 + DY * (k - 1))


def power_of(kind):
    return 2 ** (kind - 1)


def kind_of(power):
    """The smallest unit kind whose bottle breaks a jar of this power in one hit."""
    return max(1, math.ceil(math.log2(max(1, power))) + 1)


def material(color):
    return {"MeshRenderer": {"material": {"shader": "Diffuse", "color": color + [1]}}}


def box(name, pos, scale, color, collider=True, extra=None):
    comps = [{"type": "BoxCollider"}] if collider else []
    comps += extra or []
    return {
        "name": name, "position": pos, "scale": scale, "components": comps,
        "children": [{"name": "Mesh", "components": [
            {"type": "MeshRenderer", "mesh": "box",
             "material": {"shader": "Diffuse", "color": color + [1]}}]}],
    }


def extra_step(k, stair_id, color):
    """A step past the ninth, shaped as the base's ninth: step, riser to the floor, two rails."""
    z, y = step_z(k), step_y(k)
    riser = r4(y - 0.25 - 0.1314 - FLOOR_TOP)
    return [
        {"name": "Step%d" % k, "tag": "Ground", "position": [0, y, z], "rotation": [11, 0, 0],
         "scale": [3.2, 0.5, 1.4262], "components": [{"type": "BoxCollider"}],
         "children": [{"name": "Mesh", "components": [
             {"type": "MeshRenderer", "mesh": "box",
              "material": {"shader": "Diffuse", "color": color + [1]}},
             {"type": "Stair", "id": stair_id}]}]},
        {"name": "Riser%d" % k, "position": [0, r4(FLOOR_TOP + riser / 2), z],
         "scale": [3.2, riser, 1.4], "components": [
             {"type": "MeshRenderer", "mesh": "box",
              "material": {"shader": "Diffuse", "color": [0.78, 0.7, 0.58, 1]}}]},
    ] + [
        {"name": "Rail%d%s" % (k, side), "position": [x, r4(y + 0.5546), z],
         "rotation": [11, 0, 0], "scale": [0.24, 1.25, 1.4262],
         "components": [{"type": "BoxCollider"}],
         "children": [{"name": "Mesh", "components": [
             {"type": "MeshRenderer", "mesh": "box",
              "material": {"shader": "Diffuse", "color": [0.45, 0.33, 0.25, 1]}}]}]}
        for side, x in (("L", -1.72), ("R", 1.72))
    ]


def track(num, steps, top_id, color, base="runs/steps9", pits=()):
    """The run: a base track (runs/steps9, or a pitted one whose `pits` have no step) with steps
    added past the ninth and the finish moved past the last, the stairs' ids rising to top_id
    (the finish pays top_id x levelWinBonus)."""
    run = {"template": base, "name": "Run%d" % num}
    remove, sets, children = [], {}, []
    for k in range(steps + 1, 10):
        remove += ["Step%d" % k, "Riser%d" % k, "Rail%dL" % k, "Rail%dR" % k]
    ids = [max(1, round(top_id * k / steps)) for k in range(1, steps + 1)]
    for k in range(1, min(steps, 9) + 1):
        if k not in pits:
            sets["Step%d/Mesh" % k] = dict(material(color), Stair={"id": ids[k - 1]})
    for k in range(10, steps + 1):
        children += extra_step(k, ids[k - 1], color)
    sets["Deck/Mesh"] = material(color)
    sets["Landing/Mesh"] = material(color)
    dz, dy = DZ * (steps - 9), DY * (steps - 9)
    if steps != 9:
        for name in LAND:
            x, y, z = BASE_POS[name]
            sets[name] = {"position": [x, r4(y + dy), r4(z + dz)]}
        if steps > 9:
            for side, x in (("L", -1.96), ("R", 1.96)):
                sets["Guards/Guard" + side] = {
                    "position": [x, -2, r4(16.2 + dz / 2)],
                    "BoxCollider": {"size": [0.24, 12, r4(20.2 + dz)]}}
    if remove:
        run["remove"] = remove
    run["set"] = sets
    if children:
        run["children"] = children
    return run


class Roll:
    def __init__(self, num, rng, steps):
        self.num, self.rng, self.steps = num, rng, steps
        self.jars, self.routes, self.props = [], [], []
        self.n = 0

    def jar(self, template, k, x, power, on=None, carried=None):
        self.n += 1
        jid = "jar%d" % self.n
        y = step_y(k) + JAR_LIFT
        if on is not None:
            y = on["position"][1] + HEIGHT[on["template"].split("/")[1].replace("carried_", "")]
            on["set"]["JarBreakEffect"].setdefault("connectedJars", []).append(jid)
        j = {"template": "jars/" + template, "id": jid, "name": jid,
             "position": [r4(x), r4(y), step_z(k)],
             "set": {"JarBreakEffect": {"jarPower": int(power)}}}
        if carried:
            a, b, speed = carried
            j["set"]["WaypointController"] = {
                "movementSpeed": speed, "allWayPoints": [a, b], "currentPoint": 0,
                "stopOnEnd": False}
        self.jars.append(j)
        return j

    def route(self, k, tag):
        y = r4(step_y(k) + JAR_LIFT)
        for side, x, cx in (("a", -0.85, -0.37), ("b", 0.85, 0.37)):
            rid = "r%s%s" % (tag, side)
            self.routes.append({"name": rid, "id": rid, "position": [x, y, step_z(k)],
                                "components": [{"type": "BoxCollider", "isTrigger": True,
                                                "size": [0.3, 0.3, 0.3], "center": [cx, 0, 0]}]})
        return "r%sa" % tag, "r%sb" % tag

    def prop(self, kind, k, strength):
        rng, num, z, y = self.rng, self.num, step_z(k), step_y(k)
        tag = "%d%s" % (num, chr(ord("a") + len(self.props)))
        if kind == "bouncer":
            self.props.append({"template": "props/bouncer", "name": "BouncePad" + tag,
                               "position": [0, r4(y + 0.26), r4(z + 0.05)],
                               "set": {"Bouncer": {"power": 2 + round(strength)}}})
        elif kind == "spinner":
            self.props.append({"template": "props/spinner", "name": "Spinner" + tag,
                               "position": [round(rng.uniform(-0.5, 0.5), 2), r4(y + 0.373),
                                            r4(z + 0.07)]})
        elif kind in ("sweeper", "paddle"):
            sy = r4(y + 0.3747)
            if kind == "sweeper":
                start = rng.choice([-1.05, 1.05])
                cue = {"type": "FollowPath", "pathName": "Sweeper" + tag,
                       "time": round(2.6 - 0.8 * strength + rng.uniform(-0.2, 0.2), 2),
                       "easeType": "easeInOutSine", "loopType": "pingPong"}
                self.props.append({"name": "Sweeper%sPath" % tag, "components": [
                    {"type": "TweenPath", "pathName": "Sweeper" + tag,
                     "points": [[0, sy, r4(z + 0.2)], [-start, sy, z]]}]})
                obj = box("Sweeper" + tag, [start, sy, z], [0.9, 0.25, 0.22],
                          [0.35, 0.38, 0.45], extra=[
                              {"type": "RigidBody", "isKinematic": True},
                              {"type": "MotionCue", "fields": cue}])
            else:
                cue = {"type": "Rotate", "method": "By", "axis": "Y", "y": 1,
                       "time": round(3.4 - 1.0 * strength, 2), "easeType": "linear",
                       "loopType": "loop"}
                obj = box("Paddle" + tag, [round(rng.uniform(-0.7, 0.7), 2), sy, z],
                          [1.2, 0.25, 0.16], [0.45, 0.3, 0.25], extra=[
                              {"type": "RigidBody", "isKinematic": True},
                              {"type": "MotionCue", "fields": cue}])
            self.props.append(obj)
        elif kind == "turret":
            side = rng.choice([-2.5, 2.5])
            ty = r4(y + 0.75)
            top = ty - 0.6
            rest = "turretRest" + tag
            if not any(p.get("name") == "TurretRest" for p in self.props):
                self.props.append({"name": "TurretRest", "id": rest, "position": [0, 0.2, 8.4]})
            else:
                rest = next(p["id"] for p in self.props if p.get("name") == "TurretRest")
            self.props.append({"name": "TurretPost" + tag,
                               "position": [side, r4((top + FLOOR_TOP) / 2), z],
                               "scale": [0.5, r4(top - FLOOR_TOP), 0.5],
                               "components": [{"type": "MeshRenderer", "mesh": "box",
                                               "material": {"shader": "Diffuse",
                                                            "color": [0.78, 0.7, 0.58, 1]}}]})
            self.props.append({"template": "props/turret", "name": "Turret" + tag,
                               "position": [side, ty, z],
                               "set": {"BottleSight": {"restTarget": rest}}})


def roll_level(num, seed, difficulty, need, steps=9, props=(), top_id=None, wall_rows=None):
    """A roll level: weak jars between catch pits, a wall of jars at each pit's far lip."""
    rng = random.Random(seed * 7919 + num)
    d = max(0.0, min(1.0, difficulty))
    P = power_of(need)
    lvl = Roll(num, rng, steps)
    color = PALETTE[(seed + num) % len(PALETTE)]
    # The walls: the pitted tracks' pairs of big jars at the far lip of each catch pit, just
    # under the needed kind's power. A weaker bottle holes a wall jar and drops into the pit
    # before it; a pile of weak bottles stays in the pit.
    # Three walls only on a bare run-out: with props there too, the top kind would not reach the
    # finish before the camera turns back.
    three = (d >= 0.5 and not props) if wall_rows is None else wall_rows >= 3
    base, pits = ("runs/pitted9_3", (2, 4, 6)) if three else ("runs/pitted9", (2, 4))
    steps = max(9, steps)  # the run-out after the last wall stays whole
    lvl.steps = steps
    for name, (y, z) in zip("ABC", WALLS[:len(pits)]):
        lvl.jars.append({"template": "jars/wall_pair", "name": "wall" + name, "position": [0, y, z],
                         "set": {side: {"JarBreakEffect": {"jarPower": int(
                             P * rng.uniform(0.78 + 0.2 * d, 0.98))}} for side in ("JarL", "JarR")}})
    # Weaker jars on the steps between the pits; props on the run-out after the last wall.
    jar_steps = [k for k in range(1, pits[-1]) if k not in pits]
    run_out = [k for k in range(pits[-1] + 1, steps)]
    prop_steps = {}
    for i, p in enumerate(props):
        prop_steps[p] = run_out[i % len(run_out)]
    for k in jar_steps:
        count = rng.choice([1, 2, 2, 3]) if d > 0.3 else rng.choice([1, 1, 2])
        xs = {1: [0.0], 2: [-0.6, 0.6], 3: [-0.9, 0.0, 0.9]}[count]
        for x in xs:
            t = rng.choice(["blue", "balls", "clay"])
            share = rng.uniform(0.12, 0.3 + 0.4 * d)
            j = lvl.jar(t, k, x + rng.uniform(-0.1, 0.1), max(1, P * share))
            if d > 0.6 and rng.random() < 0.25:
                lvl.jar("stack", k, j["position"][0], max(1, P * share * 0.5), on=j)
    for p in props:
        k = prop_steps[p]
        if p == "carried":
            a, b = lvl.route(k, "%d" % k)
            lvl.jar("carried_" + rng.choice(["blue", "clay"]), k, -0.5,
                    max(1, P * rng.uniform(0.3, 0.6)), carried=(a, b, round(1.0 + 0.6 * d, 2)))
        else:
            lvl.prop(p, k, d)
    if top_id is None:
        # The finish pays a little more each level, well under what the needed kind costs
        # (2^(need-1) units of the first kind), so the army is earned over several levels.
        top_id = 50 + (num - 16)
    children = [track(num, steps, top_id, color, base, pits)]
    if lvl.routes:
        children.append({"name": "Routes", "children": lvl.routes})
    if lvl.props:
        children.append({"name": "Props", "children": lvl.props})
    children.append({"name": "Jars", "children": lvl.jars})
    return {"name": "Level%d" % num, "children": children}


def enemy(name, power, pos, rotation=None):
    kind = min(8, kind_of(power))
    e = {"template": "battle/enemy%d" % power_of(max(2, kind)), "name": name,
         "position": pos, "set": {"BattleUnit": {"power": int(power)},
                                  "Power": {"Text": {"text": str(int(power))}}}}
    if rotation:
        e["rotation"] = rotation
    return e


def spaced(rng, n, xr, zr, gap):
    pts = []
    while len(pts) < n:
        p = [round(rng.uniform(*xr), 1), 0, round(rng.uniform(*zr), 1)]
        if all((p[0] - q[0]) ** 2 + (p[2] - q[2]) ** 2 >= gap * gap for q in pts):
            pts.append(p)
    return pts


def battle_level(num, seed, difficulty, need, count=None):
    """A battle: the first battle's arena with enemies near the power of kind `need`."""
    rng = random.Random(seed * 7919 + num)
    d = max(0.0, min(1.0, difficulty))
    n = count or (2 + round(2 * d))
    P = power_of(need)
    # Weaker guards first, then the strong ones: more of them the harder the battle.
    strong = max(1, round(d * n))
    shares = sorted([rng.uniform(0.3, 0.5) for _ in range(n - strong)] +
                    [rng.uniform(0.55, 0.95) for _ in range(strong)])
    enemies = [enemy("Enemy%d" % i, max(2, round(P * f)), p) for i, (f, p) in enumerate(
        zip(shares, spaced(rng, n, (6.9, 9.1), (10.6, 14.8), 1.3)))]
    return {
        "extends": "levels/04_battle", "name": "Battle%d" % num,
        "remove": ["Enemies/Enemy0", "Enemies/Enemy1"],
        "set": {"BattleRules": {"firstShotDelay": round(8 - 3 * d, 1),
                                "fireInterval": round(6.5 - 2.5 * d, 1),
                                "blastRadius": round(2.6 - 0.5 * d, 2),
                                "payoutShare": round(0.12 + 0.08 * rng.random(), 2)}},
        "add": {"Enemies": enemies},
    }


def shot_level(num, seed, difficulty, weapon):
    """A cannon level (obstacles moved, targets placed) or a drawing level (a block to shoot
    round or bounce over, targets placed), with its shots and blast."""
    rng = random.Random(seed * 7919 + num)
    d = max(0.0, min(1.0, difficulty))
    n = 2 + round(2 * d)
    # Never past the shot's power: each target falls to one good hit.
    powers = sorted(rng.choice([4, 8, 16][:2 + min(1, round(2 * d))]) for _ in range(n))
    rot = [0, -90, 0]
    if weapon == "cannon":
        pts = sorted(spaced(rng, n, (49.0, 58.5), (0, 0), 1.6))
        wall_h = round(2.2 + 2.0 * d, 1)
        return {
            "extends": "levels/06_cannon", "name": "Cannon%d" % num,
            "remove": ["Enemies/Enemy0", "Enemies/Enemy1", "Enemies/Enemy2"],
            "set": {"ShotBattle": {"shots": 6 - round(2 * d), "shotPower": 16,
                                   "blastRadius": round(2.0 - 0.4 * d, 2),
                                   "payoutShare": 0.2},
                    "Obstacles/Wall": {"position": [round(rng.uniform(44.5, 46.5), 1),
                                                    wall_h / 2, 0],
                                       "scale": [0.6, wall_h, 3]},
                    "Obstacles/Ledge": {"position": [round(rng.uniform(50, 54), 1),
                                                     round(rng.uniform(5.5, 7.5), 1), 0]},
                    "Obstacles/Bank": {"position": [round(rng.uniform(55, 59), 1), 0.6, 0]}},
            "add": {"Enemies": [enemy("Enemy%d" % i, pw, p, rot)
                                for i, (pw, p) in enumerate(zip(powers, pts))]},
        }
    pts = sorted(spaced(rng, n, (47.0, 58.0), (0, 0), 1.8))
    block_h = round(1.0 + 1.6 * d, 1)
    block_x = round(rng.uniform(44.5, 46.0), 1)
    return {
        "extends": "levels/10_drawing", "name": "Draw%d" % num,
        "remove": ["Enemies/Enemy0", "Enemies/Enemy1"],
        "set": {"ShotBattle": {"shots": 4 - round(d), "shotPower": 16,
                               "blastRadius": round(1.8 - 0.3 * d, 2), "payoutShare": 0.25},
                "Backstop": {"position": [round(rng.uniform(60, 63), 1), 1, 0]}},
        "add": {"Enemies": [enemy("Enemy%d" % i, pw, p, rot)
                            for i, (pw, p) in enumerate(zip(powers, pts))]},
        "children": [box("Block%d" % num, [block_x, block_h / 2, 0], [0.6, block_h, 3],
                         [0.55, 0.52, 0.5])],
    }


def make(entry):
    num, kind = entry["level"], entry["kind"]
    seed, d = entry.get("seed", num), entry.get("difficulty", 0.5)
    if kind == "roll":
        return roll_level(num, seed, d, entry["need"], entry.get("steps", 9),
                          entry.get("props", []), entry.get("topId"), entry.get("wallRows"))
    if kind == "battle":
        return battle_level(num, seed, d, entry["need"], entry.get("enemies"))
    return shot_level(num, seed, d, kind)


def file_name(entry):
    return "%02d_%s.json" % (entry["level"], entry["kind"])


def dump(obj, indent=0, width=100):
    """JSON in the hand-made levels' layout: what fits in the line stays on it."""
    flat = json.dumps(obj, separators=(", ", ": "))
    if indent + len(flat) <= width or not isinstance(obj, (dict, list)) or not obj:
        return flat + ("\n" if indent == 0 else "")
    pad = " " * (indent + 2)
    if isinstance(obj, dict):
        items = ["%s%s: %s" % (pad, json.dumps(k), dump(v, indent + 2, width).lstrip())
                 for k, v in obj.items()]
        body = "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"
    else:
        body = "[\n" + ",\n".join(pad + dump(v, indent + 2, width) for v in obj) + "\n" + \
            " " * indent + "]"
    return body + ("\n" if indent == 0 else "")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--plan", help="a plan file: a list of level entries")
    ap.add_argument("--only", type=int, action="append", help="only these levels of the plan")
    ap.add_argument("--out", default=LEVELS, help="the folder the files go to")
    ap.add_argument("--level", type=int)
    ap.add_argument("--kind", choices=["roll", "battle", "cannon", "drawing"])
    ap.add_argument("--seed", type=int)
    ap.add_argument("--difficulty", type=float, default=0.5)
    ap.add_argument("--need", type=int, default=8, help="the unit kind the level asks for")
    ap.add_argument("--steps", type=int, default=9)
    ap.add_argument("--props", default="", help="comma-separated: " + ", ".join(PROPS))
    args = ap.parse_args()
    if args.plan:
        with open(args.plan) as f:
            plan = json.load(f)
        os.makedirs(args.out, exist_ok=True)
        for e in plan["levels"]:
            if args.only and e["level"] not in args.only:
                continue
            with open(os.path.join(args.out, file_name(e)), "w") as f:
                f.write(dump(make(e)))
            print("%s: %s" % (file_name(e), e.get("new", "")))
        return 0
    if args.level is None or args.kind is None:
        ap.error("give --plan, or --level and --kind")
    e = {"level": args.level, "kind": args.kind, "seed": args.seed or args.level,
         "difficulty": args.difficulty, "need": args.need, "steps": args.steps,
         "props": [p for p in args.props.split(",") if p]}
    for p in e["props"]:
        if p not in PROPS:
            ap.error("unknown prop %r (known: %s)" % (p, ", ".join(PROPS)))
    sys.stdout.write(dump(make(e)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
