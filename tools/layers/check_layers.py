#!/usr/bin/env python3
"""Folder-level include graph of the program's code, checked against its floors.

A folder is the library that builds a file: the nearest folder above it with a CMakeLists.txt. Tests and test
support (*_test.*, testing/, testsupport/) are left out: a test may reach across floors to set up its fixture.

Fails, printing the includes at fault, when
  - an include runs up a floor (UI > services > engines > platform; the UI floor in its storeys: the toolkit, the
    shared storey every page uses, the pages, the window and application shell above them);
  - a page includes another page: a page reaches another through the page switch or a shared-storey interface;
  - folders include each other in a circle;
  - an engine or a service includes Qt.

Usage: check_layers.py <source root>
"""
import os
import re
import sys
from collections import defaultdict

# (path prefix, floor, floor name); the longest prefix wins. A folder of the scanned roots that no prefix names is
# itself an error, so a new folder is placed on purpose.
FLOORS = [
    ("platform/", 1, "platform"),
    ("Velk/", 2, "engines"),
    ("Brelan/", 2, "engines"),
    ("kelvo/", 2, "engines"),
    ("crashreporter/", 2, "engines"),
    ("Lumarch/Components/Ky2DX/", 2, "engines"),
    ("Common/", 3, "services"),
    ("Lumarch/Common/", 3, "services"),
    ("Lumarch/Components/", 3, "services"),
    ("mosswick/", 3, "services"),
    ("Lumarch/ui/", 4, "UI toolkit"),
    ("Lumarch/UserInterface/Shared/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/AsyncImageView/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/Menu/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/Window/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/Gestures/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/FileOperation/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/CalendarPopUp/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/DayPage/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/MainGrid/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/FaceCluster/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/Story/", 5, "UI shared storey"),
    ("Lumarch/UserInterface/", 6, "UI pages"),
    ("Lumarch/UserInterface/MainWindow/", 7, "UI window and application"),
    ("Lumarch/UserInterface/AppDelegate/", 7, "UI window and application"),
    ("Lumarch/UserInterface/GridPages/", 7, "UI window and application"),
    ("Lumarch/main.cpp", 7, "UI window and application"),
]
PAGE_FLOOR = 6

# Includes across pages or up to the window that are allowed for now (pairs of file and included header). Keep it
# empty: a page reaches another page or the window through the page switch or a shared-storey interface. An entry
# that no longer occurs is reported, to be removed.
KNOWN = set()
ROOTS = ["platform", "Velk", "Brelan", "kelvo", "crashreporter", "Common", "mosswick", "Lumarch"]
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$)")


def is_test(rel):
    name = os.path.basename(rel)
    return bool(re.search(r"_test(s)?\.[a-z]+$", name)) or bool(
        re.search(r"(^|/)(testing|testsupport)(/|$)", os.path.dirname(rel)))


def floor_of(rel):
    best = None
    for prefix, num, name in FLOORS:
        if rel == prefix or rel.startswith(prefix):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, num, name)
    return best


def page_of(folder):
    # A page is a top folder of the UI floor with its sub-libraries (SlideShow/Edit belongs to SlideShow).
    parts = folder.split("/")
    return "/".join(parts[:3]) if folder.startswith("Lumarch/UserInterface/") else folder


def main(root):
    cmake_dirs = {}

    def folder_of(rel):
        d = os.path.dirname(rel)
        key = d
        if key in cmake_dirs:
            return cmake_dirs[key]
        while d and not os.path.exists(os.path.join(root, d, "CMakeLists.txt")):
            d = os.path.dirname(d)
        cmake_dirs[key] = d
        return d

    files = []
    for top in ROOTS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT):
                    rel = os.path.relpath(os.path.join(dirpath, f), root)
                    if not is_test(rel):
                        files.append(rel)

    problems = []
    known_seen = set()
    edges = defaultdict(list)  # (folder, folder) -> ["file:line -> include"]
    for rel in files:
        floor = floor_of(rel)
        if floor is None:
            problems.append(f"{rel}: on no floor (place its folder in tools/layers/check_layers.py)")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            kind, target = m.group(1), m.group(2)
            where = f"{rel}:{line}: #include {kind}{target}{'>' if kind == '<' else kind}"
            if kind == "<":
                if floor[1] in (2, 3) and QT_HEADER.match(target):
                    problems.append(f"{where}  ({floor[2]} include no Qt)")
                continue
            resolved = None
            for cand in (target, os.path.normpath(os.path.join(os.path.dirname(rel), target))):
                if os.path.isfile(os.path.join(root, cand)):
                    resolved = cand
                    break
            if resolved is None or is_test(resolved):
                continue
            tfloor = floor_of(resolved)
            if tfloor is None:
                continue  # outside the scanned roots (generated files, tools)
            a, b = folder_of(rel), folder_of(resolved)
            known = (rel, resolved) in KNOWN
            if known:
                known_seen.add((rel, resolved))
            elif tfloor[1] > floor[1]:
                problems.append(f"{where}  (up from {floor[2]} to {tfloor[2]})")
            elif floor[1] == PAGE_FLOOR and tfloor[1] == PAGE_FLOOR and page_of(a) != page_of(b):
                problems.append(f"{where}  (page {page_of(a)} includes page {page_of(b)})")
            if a != b:
                edges[(a, b)].append(where)

    # Circles: strongly connected components of the folder graph (Tarjan, iterative).
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, on_stack, stack, comps = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(set(graph) | {b for s in graph.values() for b in s}):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, it = work[-1]
            nxt = next(it, None)
            if nxt is not None:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                elif nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1:
                    comps.append(sorted(comp))

    for comp in comps:
        members = set(comp)
        problems.append("folders in a circle: " + ", ".join(comp))
        for (a, b), wheres in sorted(edges.items()):
            if a in members and b in members:
                problems.extend("    " + w for w in wheres)

    for rel, target in sorted(KNOWN - known_seen):
        print(f"note: {rel} no longer includes {target}; take it out of KNOWN")
    folders = {folder_of(f) for f in files}
    if problems:
        print("\n".join(problems))
        print(f"\n{len(problems)} problem line(s) in the include graph of {len(folders)} folders")
        return 1
    print(f"include graph of {len(folders)} folders, {len(edges)} folder edges: no circle, no include up a floor, "
          f"no page including another ({len(known_seen)} known includes still to go)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
