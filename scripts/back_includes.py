#!/usr/bin/python3
"""Counts the includes inside core/src that run from a lower floor back up.

A room is one subsystem folder directly below core/src (everything under it),
or one flat file with its header (foo.cpp and foo.h). An arrow A -> B says
some file of room A includes a file of room B ("quoted" includes only,
resolved against the including file's folder, then against core/src). The
floors are drawn from the arrows themselves: a room stands above all that it
includes; where rooms include each other in a circle, the rooms of the
circle are laid in the order that leaves the fewest include lines pointing
up (a greedy ordering), and each include line that then points up is a
back-include. The figure is 0 exactly when no circle of includes runs
between rooms, whatever ordering is used.

Usage: back_includes.py [--list] [CORE_SRC]   (default: core/src beside this
script's folder). Prints the count; --list adds one line per back-include
(file:line -> included file) and the rooms of each circle. Exit 0 always.
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def room_of(root, path):
    rel = os.path.relpath(path, root)
    if os.sep in rel:
        return rel.split(os.sep)[0] + "/"
    return os.path.splitext(rel)[0]


def read_arrows(root):
    files = []
    for folder, _, names in os.walk(root):
        files += [os.path.join(folder, n) for n in names
                  if n.endswith((".cpp", ".cc", ".c", ".h"))]
    known = {os.path.normpath(f) for f in files}
    arrows = collections.defaultdict(list)   # (A, B) -> ["file:line -> inc"]
    for f in sorted(files):
        with open(f, encoding="utf-8", errors="replace") as fh:
            for no, text in enumerate(fh, 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                target = None
                for base in (os.path.dirname(f), root):
                    cand = os.path.normpath(os.path.join(base, m.group(1)))
                    if cand in known:
                        target = cand
                        break
                if target is None:
                    continue
                a, b = room_of(root, f), room_of(root, target)
                if a != b:
                    arrows[(a, b)].append(
                        "%s:%d -> %s" % (os.path.relpath(f, root), no, m.group(1)))
    rooms = {room_of(root, f) for f in files}
    return rooms, arrows


def circles(rooms, arrows):
    """Strongly connected groups of rooms (Tarjan, iterative)."""
    out = collections.defaultdict(set)
    for a, b in arrows:
        out[a].add(b)
    index, low, stack, on, groups = {}, {}, [], set(), []
    counter = 0
    for start in sorted(rooms):
        if start in index:
            continue
        work = [(start, iter(sorted(out[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(out[w]))))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                group = set()
                while True:
                    w = stack.pop()
                    on.discard(w)
                    group.add(w)
                    if w == v:
                        break
                groups.append(group)
    return groups


def order_circle(group, arrows):
    """Top-down order of one circle's rooms that leaves few lines pointing up
    (the greedy feedback-arc ordering, weighted by include lines)."""
    def weight(a, b):
        return len(arrows.get((a, b), ()))
    left, top, bottom = set(group), [], []
    while left:
        moved = True
        while moved:
            moved = False
            for v in sorted(left):
                if not any(weight(v, u) for u in left if u != v):
                    bottom.insert(0, v)
                    left.discard(v)
                    moved = True
            for v in sorted(left):
                if not any(weight(u, v) for u in left if u != v):
                    top.append(v)
                    left.discard(v)
                    moved = True
        if left:
            best = max(sorted(left), key=lambda v:
                       sum(weight(v, u) for u in left) - sum(weight(u, v) for u in left))
            top.append(best)
            left.discard(best)
    return top + bottom


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if a != "--list"]
    root = args[0] if args else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "core", "src")
    root = os.path.normpath(root)
    rooms, arrows = read_arrows(root)
    back = []
    tangled = [g for g in circles(rooms, arrows) if len(g) > 1]
    for group in tangled:
        pos = {r: i for i, r in enumerate(order_circle(group, arrows))}
        for (a, b), lines in sorted(arrows.items()):
            if a in group and b in group and pos[a] > pos[b]:
                back += lines
    print("%d includes run back up inside %s (%d rooms, %d arrows, %d circles)"
          % (len(back), os.path.relpath(root), len(rooms), len(arrows), len(tangled)))
    if listing:
        for group in tangled:
            print("circle:", " ".join(sorted(group)))
        for line in back:
            print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
