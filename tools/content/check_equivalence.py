#!/usr/bin/env python3
"""Proves that composed content loads to exactly the objects the flat content gave.

    tools/content/check_equivalence.py BINARY FLAT_CONTENT_DIR NEW_CONTENT_DIR MAP_FILE

For every "old new" line of MAP_FILE (written by compose.py --map) and for the main scene, dumps
the flattened objects with `BINARY --dump-content` under each content folder and compares them
(every field, every child, in order). Template names in the flat dump are mapped to the new
names first. Exits 1 naming each template that differs.
"""
import difflib
import os
import subprocess
import sys


def dump(binary, root, name):
    env = dict(os.environ, ROLLMERGE_CONTENT=root, SDL_AUDIODRIVER="dummy")
    r = subprocess.run([binary, "--dump-content", name], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("check: %s did not load under %s:\n%s" % (name, root, r.stderr))
    return r.stdout


def main():
    binary, flat, new, mapfile = sys.argv[1:5]
    pairs = [l.split() for l in open(mapfile) if l.strip()]
    rename = {a: b for a, b in pairs if a != b}
    pairs.append(["scenes/main.json", "scenes/main.json"])
    bad = 0
    for old, nw in pairs:
        a = dump(binary, flat, old)
        for x, y in rename.items():
            a = a.replace('"%s"' % x, '"%s"' % y)
        b = dump(binary, new, nw)
        if a != b:
            bad += 1
            print("differs: %s -> %s" % (old, nw))
            sys.stdout.writelines(list(difflib.unified_diff(
                a.splitlines(True), b.splitlines(True), old, nw, n=2))[:40])
    print("%d templates and the main scene compared, %d differ" % (len(pairs) - 1, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
