#!/usr/bin/env python3
"""Rewrites flat content (every template spelled out in full) as bases plus differences.

    tools/content/compose.py FLAT_CONTENT_DIR OUT_CONTENT_DIR

Reads the flat templates and scenes of FLAT_CONTENT_DIR and writes into OUT_CONTENT_DIR (which may
be the same folder): each family of near-copies as one or a few bases and the others as
templates that extend them ("extends" with "set", "add", "remove"), each roll level's run inlined
in its level file as a copy of a base track with its differences, the level files renamed by
their place and kind, and every file in the compact layout. Files it replaces are deleted from
OUT_CONTENT_DIR. Prints the mapping of old template names to new ones, one "old new" a line, to
the file given by --map (for the equivalence check).

The differences are found on the JSON trees: objects are matched by name among siblings,
components by type. Where a difference cannot be said (a field the base has and the copy lacks,
components in another order, children out of the base's order), the child is removed and
spelled out again; the equivalence check (tools/content/check_equivalence.sh) proves the result
loads to the same objects.

A branch that still changes the flat files (a rebase reports modify/delete conflicts on them):
take the flat content as that branch has it, compose it again and check it, then commit:
    git archive <flat-commit> content | tar -x -C /tmp/flat
    rm -rf content && git checkout <flat-commit> -- content
    tools/content/compose.py /tmp/flat/content content --map /tmp/map.txt
    tools/content/check_equivalence.py build/rollmerge /tmp/flat/content content /tmp/map.txt
Test code that names levels by their old files ("levels/level4", "battle/battle1") takes the new
names that --map prints beside them.
"""
import argparse
import itertools
import json
import os
import re
import sys

LIST_RULE = ("Only ever append to this list: the saved Level is an index into it, so moving or "
             "removing a level moves every player to another one. "
             "tests/game/core/shipped_levels.txt holds the names shipped.")
OWN = ["name", "tag", "active", "position", "rotation", "scale", "id"]
DEFAULTS = {"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1], "tag": "Untagged",
            "active": True}

# ---------------------------------------------------------------------------------------------
# The compact layout: a value goes on one line when it fits, arrays of numbers always do.


def dumps(v, indent=0, used=0, width=100):
    """`used`: what the line already holds before the value (its key)."""
    one = json.dumps(v, ensure_ascii=False)
    if not isinstance(v, (list, dict)) or indent + used + len(one) <= width or (
            isinstance(v, list) and all(not isinstance(x, (list, dict)) for x in v)):
        return one
    pad = " " * (indent + 2)
    if isinstance(v, list):
        items = [pad + dumps(x, indent + 2, 0, width) for x in v]
        return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"
    items = []
    for k, x in v.items():
        key = json.dumps(k, ensure_ascii=False) + ": "
        items.append(pad + key + dumps(x, indent + 2, len(key), width))
    return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"


def lines(v):
    return dumps(v).count("\n") + 1


# ---------------------------------------------------------------------------------------------
# Differences between two object trees.


class Unsayable(Exception):
    pass


def comp_entry_fields(c):
    if "fields" in c:
        return c["fields"], True
    return {k: v for k, v in c.items() if k not in ("type", "enabled")}, False


def record_diff_ok(b, d):
    # A record field is read key by key over the base's value, so the copy must name every key
    # the base names.
    if isinstance(b, dict) and isinstance(d, dict) and not ("template" in d or "ref" in d):
        return all(k in d for k in b)
    return True


def comp_diff(b, d):
    bf, bform = comp_entry_fields(b)
    df, dform = comp_entry_fields(d)
    if bform != dform:
        raise Unsayable()
    out = {}
    if b.get("enabled", True) != d.get("enabled", True):
        out["enabled"] = d.get("enabled", True)
    fields = {}
    for k in bf:
        if k not in df:
            raise Unsayable()
    for k, v in df.items():
        if bf.get(k) != v:
            if k in bf and not record_diff_ok(bf[k], v):
                raise Unsayable()
            fields[k] = v
    if fields:
        if dform:
            out["fields"] = fields
        else:
            if "enabled" in fields:
                raise Unsayable()
            out.update(fields)
    return out


def object_diff(b, d, root_level):
    """The own keys and component overrides of one object, and extra components."""
    ov = {}
    if "template" in b or "template" in d:
        # A copy inside: the same template and overrides; its own keys may differ.
        rest = lambda o: {k: v for k, v in o.items() if k not in OWN}
        if rest(b) != rest(d) or any(k in b and k not in d for k in OWN):
            raise Unsayable()
        for k in OWN:
            if k in d and b.get(k) != d[k]:
                ov[k] = d[k]
        return ov, {}, []
    for k in OWN:
        if k == "id":
            if "id" in d and b.get("id") != d["id"]:
                ov["id"] = d["id"]
            continue
        if b.get(k) != d.get(k):
            if k in d:
                ov[k] = d[k]
            elif k in DEFAULTS:
                ov[k] = DEFAULTS[k]
            else:  # a name dropped: back to the default name
                ov[k] = "Object"
    bc = b.get("components", [])
    dc = d.get("components", [])
    if [c["type"] for c in bc] != [c["type"] for c in dc[:len(bc)]]:
        raise Unsayable()
    comps = {}
    for cb, cd in zip(bc, dc):
        cdiff = comp_diff(cb, cd)
        if cdiff:
            comps[cb["type"]] = cdiff
    extra = dc[len(bc):]
    return ov, comps, extra


def tree_diff(b, d):
    """{"own": ..., "set": {path: ov}, "add": {path: [obj]}, "remove": [path], ...} for d over b."""
    out = {"own": {}, "rootset": {}, "set": {}, "add": {}, "remove": [], "components": [],
           "children": []}
    ov, comps, extra = object_diff(b, d, True)
    out["own"] = ov
    out["rootset"] = comps
    out["components"] = extra
    walk_children(b, d, "", out)
    return out


TEMPLATES = {}  # the flat templates by name: a copy without a name takes its template's


def child_name(o):
    if "name" in o:
        return o["name"]
    base = o.get("template", o.get("extends"))
    if base in TEMPLATES:
        return child_name(TEMPLATES[base])
    return "Object"


def walk_children(b, d, path, out):
    bkids = b.get("children", [])
    dkids = d.get("children", [])
    bnames = [child_name(x) for x in bkids]
    bmap = {child_name(x): x for x in bkids}
    # The children kept in place are the longest prefix of the copy's children that appear in
    # the base in the same order and whose differences can be said; the rest are appended.
    kept = []
    pos = -1
    diffs = {}
    for x in dkids:
        n = child_name(x)
        if n not in bmap or bnames.index(n) < pos:
            break
        if "template" in x and bmap[n] != x and (
                "children" in bmap[n] or "children" in x):
            break
        try:
            sub = {"own": {}, "rootset": {}, "set": {}, "add": {}, "remove": [], "components": [],
                   "children": []}
            o, c, e = object_diff(bmap[n], x, False)
            cp = (path + "/" + n) if path else n
            walk_children(bmap[n], x, cp, sub)
        except Unsayable:
            break
        kept.append(n)
        pos = bnames.index(n)
        diffs[n] = (o, c, e, sub)
    for n in bnames:
        if n not in kept:
            out["remove"].append((path + "/" + n) if path else n)
    for n in kept:
        o, c, e, sub = diffs[n]
        cp = (path + "/" + n) if path else n
        entry = dict(o)
        entry.update(c)
        if e:
            entry["components"] = e
        if entry:
            out["set"][cp] = entry
        out["set"].update(sub["set"])
        out["add"].update(sub["add"])
        out["remove"].extend(sub["remove"])
    added = dkids[len(kept):]
    if added:
        if path:
            out["add"][path] = added
        else:
            out["children"] = added


def as_copy(key, base, diff):
    o = {key: base}
    o.update(diff["own"])
    if diff["remove"]:
        o["remove"] = diff["remove"]
    s = dict(diff["rootset"])
    for k, v in diff["set"].items():
        if k in s:
            raise Unsayable()
        s[k] = v
    if s:
        o["set"] = s
    if diff["add"]:
        o["add"] = diff["add"]
    if diff["components"]:
        o["components"] = diff["components"]
    if diff["children"]:
        o["children"] = diff["children"]
    return o


def composed(key, base_name, base, d):
    try:
        return as_copy(key, base_name, tree_diff(base, d))
    except Unsayable:
        return None


# ---------------------------------------------------------------------------------------------


def load(root, name):
    with open(os.path.join(root, "templates", name + ".json")) as f:
        return json.load(f)


def level_names(main_text):
    m = re.search(r'"levels":\s*\[([^\]]*)\]', main_text)
    return m, re.findall(r'"([^"]+)"', m.group(1))


def kind_of(t):
    text = json.dumps(t)
    if '"BattleRules"' in text:
        return "battle"
    if '"DrawPhysicsLine"' in text:
        return "drawing"
    if '"ShotBattle"' in text:
        return "cannon"
    return "roll"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("flat")
    ap.add_argument("out")
    ap.add_argument("--map", help="write 'old new' template names here")
    args = ap.parse_args()
    flat, out = args.flat, args.out
    tdir = os.path.join(flat, "templates")
    names = sorted(os.path.relpath(os.path.join(dp, f), tdir)[:-5]
                   for dp, _, fs in os.walk(tdir) for f in fs if f.endswith(".json"))
    flat_t = {n: load(flat, n) for n in names}
    TEMPLATES.update(flat_t)
    result = {}    # new name -> JSON
    mapping = {}   # old name -> new name (what loads to the old template's objects)

    def keep(n, j=None):
        result[n] = flat_t[n] if j is None else j
        mapping[n] = n

    # Families of near-copies: each member extends the earlier member (or none) it differs
    # least from.
    def family(members):
        done = []
        for n in members:
            best = (lines(flat_t[n]), None)
            for p in done:
                c = composed("extends", p, flat_t[p], flat_t[n])
                if c is not None and lines(c) < best[0]:
                    best = (lines(c), c)
            keep(n, best[1])
            done.append(n)

    num = lambda n: int(re.sub(r"\D", "", n.split("/")[-1]) or 0)
    bottles = sorted((n for n in names if n.startswith("bottles/")), key=num)
    enemies = sorted((n for n in names if re.match(r"battle/enemy\d+$", n)), key=num)
    units = sorted((n for n in names if n.startswith("units/")), key=num)
    plain_jars = [n for n in ["jars/clay", "jars/blue", "jars/big", "jars/stack", "jars/balls"]
                  if n in flat_t]
    carried = [n for n in names if n.startswith("jars/carried_")]
    for fam in (bottles, enemies, units, plain_jars):
        family(fam)
    for n in carried:
        plain = "jars/" + n[len("jars/carried_"):]
        c = composed("extends", plain, flat_t[plain], flat_t[n]) if plain in flat_t else None
        keep(n, c if c is not None and lines(c) < lines(flat_t[n]) else None)

    # The tracks: a few bases, chosen to make the levels' differences smallest; each roll level
    # holds its run as a copy of a base with its differences.
    runs = sorted((n for n in names if re.match(r"runs/run\d+$", n)), key=num)
    cost = {}
    for a in runs:
        for b in runs:
            c = composed("template", a, flat_t[a], flat_t[b])
            cost[a, b] = lines(c) if c is not None else 10**6
    best = None
    for k in range(1, min(4, len(runs)) + 1):
        for bases in itertools.combinations(runs, k):
            total = sum(lines(flat_t[b]) for b in bases) + sum(
                min(cost[b, r] for b in bases) for r in runs)
            if best is None or total < best[0]:
                best = (total, bases)
    bases = best[1] if best else ()
    base_name = {}
    for b in bases:
        steps = sum(1 for c in flat_t[b].get("children", []) if re.match(r"Step\d+$",
                                                                          child_name(c)))
        extra = "_flag" if any(child_name(c) == "FlagPole" for c in flat_t[b]["children"]) else ""
        nb = "runs/steps%d%s" % (steps, extra)
        base_name[b] = nb
        j = dict(flat_t[b])
        j["name"] = "Run"
        result[nb] = j
    run_copy = {}
    for r in runs:
        b = min(bases, key=lambda b: cost[b, r])
        base = dict(flat_t[b])
        base["name"] = "Run"
        run_copy[r] = composed("template", base_name[b], base, flat_t[r])
        mapping[r] = None  # inlined: checked through its level

    # The level files, named by their place in play and their kind.
    with open(os.path.join(flat, "scenes", "main.json")) as f:
        main_text = f.read()
    m, order = level_names(main_text)
    renamed = {}
    for i, n in enumerate(order):
        new = "levels/%02d_%s" % (i + 1, kind_of(flat_t[n]))
        renamed[n] = new
        j = json.loads(json.dumps(flat_t[n]))
        for ch in j.get("children", []):
            t = ch.get("template")
            if t in run_copy and set(ch) == {"template"}:
                ch.clear()
                ch.update(run_copy[t])
        result[new] = j
        mapping[n] = new
    # Battle levels of one arena: the later ones as differences of the first.
    battles = [renamed[n] for n in order if kind_of(flat_t[n]) == "battle"]
    for i, n in enumerate(battles[1:], 1):
        c = composed("extends", battles[0], result[battles[0]], result[n])
        if c is not None and lines(c) < lines(result[n]):
            result[n] = c
    for n in names:
        if n not in mapping:
            keep(n)

    new_list = ", ".join('"%s"' % renamed.get(n, n) for n in order)
    main_text = main_text[:m.start(1)] + new_list + main_text[m.end(1):]
    if '"//": ' + json.dumps(LIST_RULE) not in main_text:
        main_text = main_text.replace('{"type": "LevelManager", "levels":',
                                      '{"type": "LevelManager",\n          "//": ' +
                                      json.dumps(LIST_RULE) + ',\n          "levels":', 1)

    # Write, and delete what was replaced.
    odir = os.path.join(out, "templates")
    for n in names:
        if n not in result:
            p = os.path.join(odir, n + ".json")
            if os.path.exists(p):
                os.remove(p)
    for n, j in result.items():
        p = os.path.join(odir, n + ".json")
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(dumps(j) + "\n")
    os.makedirs(os.path.join(out, "scenes"), exist_ok=True)
    with open(os.path.join(out, "scenes", "main.json"), "w") as f:
        f.write(main_text)
    for dp, _, fs in os.walk(odir, topdown=False):
        if not os.listdir(dp):
            os.rmdir(dp)
    if args.map:
        with open(args.map, "w") as f:
            for old in names:
                if mapping.get(old):
                    f.write("%s %s\n" % (old, mapping[old]))
    print("bases of the tracks: " + ", ".join("%s (from %s)" % (base_name[b], b) for b in bases),
          file=sys.stderr)


if __name__ == "__main__":
    main()
