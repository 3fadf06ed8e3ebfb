#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own or a sibling kind.

Includes run downward only: the kinds (core/png, core/apng, core/jpg) never include each
other nor what dispatches to them; core/engine, the shared layer below the kinds, includes no
kind and nothing above; libs/ and core/platform include no engine code at all, and our deflate
encoder (libs/deflate) knows nothing of the PNG encoder core above it (libs/png_encoder). Within
libs/ no two files include each other, directly or round a longer circle (a file and its header
count as one). The front end (frontend/) stands above the library: nothing in core/, libs/ or
include/ includes it, and it reaches the engine only through the public header (include/trimvex)
and the platform layer (core/platform), never the engine's insides.

Usage: check_layering.py SOURCE_ROOT   (prints each offending include, exits 1 if any)
"""
import pathlib
import re
import sys

KINDS = ("core/png", "core/apng", "core/jpg")
ABOVE_KINDS = ("core/call", "core/files", "core/driver", "core/library")
ENGINE_AND_ABOVE = ("core/engine",) + KINDS + ABOVE_KINDS
FRONT_END = "frontend"
# What the front end may not include: all of core/ but the platform layer, and libs/.
BELOW_THE_LIBRARY = ENGINE_AND_ABOVE + ("libs",)

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def forbidden_targets(source):
    """The folders a file at `source` (path relative to the root) must not include."""
    if under(source, FRONT_END):
        return BELOW_THE_LIBRARY
    if under(source, "include"):
        return (FRONT_END, "core", "libs")
    for kind in KINDS:
        if under(source, kind):
            return tuple(k for k in KINDS if k != kind) + ABOVE_KINDS + (FRONT_END,)
    if under(source, "core/engine"):
        return KINDS + ABOVE_KINDS + (FRONT_END,)
    if under(source, "libs/deflate"):
        return ENGINE_AND_ABOVE + ("libs/png_encoder", FRONT_END)
    if under(source, "core/platform") or under(source, "libs"):
        return ENGINE_AND_ABOVE + (FRONT_END,)
    if under(source, "core"):
        return (FRONT_END,)
    return ()


def violations(root):
    tops = [t for t in ("core", "libs", "include", FRONT_END) if (root / t).is_dir()]
    paths = sorted(p for top in tops for p in (root / top).rglob("*"))
    for path in paths:
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        source = path.relative_to(root).as_posix()
        targets = forbidden_targets(source)
        if not targets:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            if any(under(included, t) for t in targets):
                line = text.count("\n", 0, match.start()) + 1
                yield f"{source}:{line}: includes {included}"


def include_circles(root, top="libs"):
    """Circles of includes between the files under top: each as a list of file stems."""
    edges = {}
    for path in sorted((root / top).rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        stem = path.relative_to(root).with_suffix("").as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        for included in INCLUDE.findall(text):
            target = pathlib.PurePosixPath(included).with_suffix("").as_posix()
            if target != stem and under(target, top):
                edges.setdefault(stem, set()).add(target)
    # Tarjan's strongly connected components, iteratively: any component of two or more files is a
    # circle.
    index, low, on_stack, stack, circles = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    circles.append(sorted(component))
    return circles


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    if not (root / "core").is_dir():
        print(f"{root}: no core/ folder here", file=sys.stderr)
        return 2
    found = list(violations(root))
    if (root / "libs").is_dir():
        found += ["include circle: " + " -> ".join(c) for c in include_circles(root)]
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) run against the layering", file=sys.stderr)
        return 1
    print("layering: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
