#!/usr/bin/env python3
"""No circle of modules that include each other in the folders named: a module is a header with
the source of the same name, so that A.cpp including B.h while B.cpp includes A.h is the circle it
is, though no single file includes itself. Prints each circle (its strongly connected component of
the include graph) with one include line that keeps it closed per module.

Usage: include_circles.py SOURCE_DIR FOLDER...
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_graph(src, folders):
    """Module -> {included module: 'file:line' of the first include of it}."""
    graph = {}
    for folder in folders:
        for here, _, names in os.walk(os.path.join(src, folder)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(here, name), src)
                module = os.path.splitext(path)[0]
                edges = graph.setdefault(module, {})
                with open(os.path.join(src, path), encoding="utf-8") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    target = os.path.splitext(match.group(1))[0]
                    line = text.count("\n", 0, match.start()) + 1
                    if target != module:
                        edges.setdefault(target, f"{path}:{line}")
    return graph


def circles(graph):
    """The strongly connected components of more than one module (Tarjan's, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, rest = work[-1]
            step = next((t for t in rest if t in graph), None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph[step]))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main():
    src, folders = sys.argv[1], sys.argv[2:]
    graph = read_graph(src, folders)
    status = 0
    for folder in folders:
        # A folder read as empty (a wrong path) would pass without looking at anything.
        if not any(m.startswith(folder + "/") and graph[m] for m in graph):
            print(f"{folder}/: no modules with includes found under {src}")
            status = 1
    for component in circles(graph):
        members = set(component)
        print(f"a circle of {len(component)} modules:")
        for module in component:
            closing = sorted(t for t in graph[module] if t in members)
            print(f"  {module}: {graph[module][closing[0]]} includes {closing[0]}")
        status = 1
    if status == 0:
        print(f"{len(graph)} modules under {', '.join(f + '/' for f in folders)}: no circle")
    return status


if __name__ == "__main__":
    sys.exit(main())
