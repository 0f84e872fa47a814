#!/usr/bin/env python3
"""The shell's worst-case stack, from the ARM cross build's -fcallgraph-info=su output.

    scripts/stack-budget.py [--entry NAME] [--budget BYTES] [--root DIR] CI_FILE...

Reads the call graphs (.ci files, one per translation unit, with each function's frame size from
-fstack-usage) of the device code, finds the deepest path from the entry function and fails when
its frames add up to more than the budget. What a call graph cannot show is resolved here:

  - a virtual call (the platform interface, the tree walks' visitors) may go to every virtual
    function of that name in the graph, so the deepest of them counts; the Win32 backend in the
    graph is the device's own implementation of the platform;
  - a call through a function pointer is looked up by the pointer's name in POINTER_TARGETS;
  - a platform function that calls back into the program (the file copy's progress routine) is
    given its callees in CALLBACKS;
  - a function that is not in the graph (the platform's API, the C runtime, the compiler's
    helpers) counts with no frame: their own use is what the budget leaves free of the stack.

Recursion is refused: a cycle in the graph has no deepest path. So are a frame of unbounded
dynamic size and an indirect call it cannot resolve. Exit 0 within the budget, 1 over it or on a
refusal, 2 for a usage error. The source locations of indirect calls are read from files below
--root (default: the current folder).
"""

import argparse
import os
import re
import subprocess
import sys

# Calls through a function pointer: the pointer's name at the call, and every function the device
# code passes as that pointer.
POINTER_TARGETS = {
    # ProgressRelay::fn, the copy's progress routine that the Win32 backend's relay calls.
    "fn": ["qelm::appupdate::CopyProgressRoutine"],
    # SendPowerWord's reaction to a refused code.
    "onRefused": [
        "qelm::shell::{anonymous}::TraceOsUpdateModeRefused",
        "qelm::shell::{anonymous}::TraceAppExecuteRefused",
    ],
    # NandLockRegion's region flag.
    "setFlag": [
        "qelm::nand::NandSetTocFlag",
        "qelm::nand::NandSetNkFlag",
        "qelm::nand::NandSetEbootFlag",
    ],
}

# Platform functions that call back into the program while they run.
CALLBACKS = {
    "CopyFileExW": ["qelm::win32::RelayCopyProgress"],
}

NODE = re.compile(r'^node: \{ title: "([^"]*)" label: "((?:[^"\\]|\\.)*)"(.*)\}\s*$')
EDGE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"(?: label: "([^"]*)")? \}\s*$')
FRAME = re.compile(r"^(\d+) bytes \(([a-z,]+)\)$")


def qualified_name(signature):
    """The qualified name of a function from its signature as the label gives it."""
    s = signature.strip()
    for suffix in (" const", " volatile"):
        if s.endswith(suffix):
            s = s[: -len(suffix)]
    # The parameter list is the last balanced pair of parentheses.
    if not s.endswith(")"):
        return s
    depth = 0
    i = len(s) - 1
    while i >= 0:
        if s[i] == ")":
            depth += 1
        elif s[i] == "(":
            depth -= 1
            if depth == 0:
                break
        i -= 1
    head = s[:i]
    # The name starts after the last space outside template arguments.
    depth = 0
    j = len(head) - 1
    while j >= 0:
        c = head[j]
        if c == ">":
            depth += 1
        elif c == "<":
            depth -= 1
        elif c == " " and depth == 0 and not head[:j].endswith("operator"):
            break
        j -= 1
    return head[j + 1 :]


class Function:
    def __init__(self, title, signature, where, frame, kind):
        self.title = title
        self.signature = signature
        self.name = qualified_name(signature)
        self.short = self.name.rsplit("::", 1)[-1]
        self.virtual = signature.startswith("virtual ")
        self.where = where
        self.frame = frame  # None: not in the graph (no frame counted)
        self.kind = kind
        self.calls = []  # (callee key, location of the call or None)
        self.indirect = []  # locations of indirect calls


class Graph:
    def __init__(self):
        self.functions = {}
        self.problems = []

    def read(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                m = NODE.match(line)
                if m:
                    self.add_node(m.group(1), m.group(2).replace("\\n", "\n"), m.group(3))
                    continue
                m = EDGE.match(line)
                if m:
                    src, dst, where = m.group(1), m.group(2), m.group(3)
                    fn = self.functions.get(src)
                    if fn is None:
                        continue
                    if dst == "__indirect_call":
                        fn.indirect.append(where)
                    else:
                        fn.calls.append((dst, where))

    def add_node(self, title, label, rest):
        if title == "__indirect_call":
            return
        parts = label.split("\n")
        signature = parts[0]
        if "(" not in signature:
            # GCC cuts the label of a variadic function (the trace's sink) down to ")"; its
            # mangled title still names it.
            signature = demangled(title)
        where = parts[1] if len(parts) > 1 else ""
        frame = None
        kind = None
        if len(parts) > 2:
            m = FRAME.match(parts[2])
            if m:
                frame = int(m.group(1))
                kind = m.group(2)
        old = self.functions.get(title)
        if old is not None and (old.frame is not None or frame is None):
            return  # a definition wins over a mere mention; the first definition stays
        self.functions[title] = Function(title, signature, where, frame, kind)


def demangled(title):
    """The function a mangled name names, by c++filt when there is one; else the name itself."""
    try:
        out = subprocess.run(["c++filt", title], capture_output=True, text=True, check=True)
        return out.stdout.strip() or title
    except (OSError, subprocess.CalledProcessError):
        return title


def called_names(root, location):
    """The names the statement at a call's location calls (name( or .name( or ->name().

    The compiler places an indirect call's location at the '(' of the call or of a call around
    it, or at the closing ')', so the whole statement is read: every name called in it is a
    candidate, which can only make the figure larger.
    """
    m = re.match(r"^(.*):(\d+):(\d+)$", location or "")
    if not m:
        return set()
    path, line_no = m.group(1), int(m.group(2))
    full = path if os.path.isabs(path) else os.path.join(root, path)
    try:
        with open(full, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    except OSError:
        return set()
    first = line_no - 1
    while first > 0 and not re.search(r"[;{}]\s*(//.*)?$", lines[first - 1]):
        first -= 1
    last = line_no - 1
    while last < len(lines) - 1 and not re.search(r"[;{]", lines[last]):
        last += 1
    text = "\n".join(re.sub(r"//.*$", "", l) for l in lines[first : last + 1])
    return set(re.findall(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(", text))


def resolve(graph, root):
    by_name = {}
    virtual_by_short = {}
    for fn in graph.functions.values():
        if fn.frame is None:
            continue
        by_name.setdefault(fn.name, []).append(fn.title)
        if fn.virtual:
            virtual_by_short.setdefault(fn.short, []).append(fn.title)

    def titles_of(names, why):
        out = []
        for n in names:
            if n not in by_name:
                graph.problems.append(f"{why}: {n} is not in the call graph")
            out.extend(by_name.get(n, []))
        return out

    for fn in list(graph.functions.values()):
        for where in fn.indirect:
            targets = []
            # The function's own name is its header, when the statement is a one-line body.
            for name in sorted(called_names(root, where) - {fn.short}):
                if name in virtual_by_short:
                    targets.extend(virtual_by_short[name])
                if name in POINTER_TARGETS:
                    targets.extend(titles_of(POINTER_TARGETS[name], f"the pointer '{name}'"))
            if not targets:
                graph.problems.append(
                    f"{where}: an indirect call in {fn.name} goes to no known function (a new "
                    "function pointer needs its entry in POINTER_TARGETS)"
                )
                continue
            fn.calls.extend((t, where) for t in targets)
    for fn in list(graph.functions.values()):
        if fn.frame is None and fn.short in CALLBACKS:
            fn.calls.extend((t, None) for t in titles_of(CALLBACKS[fn.short], fn.short))


def name_clones(graph):
    """Gives the compiler's split-off parts of a function (f.part.0, f.constprop.0) its name."""
    for fn in graph.functions.values():
        if re.search(r"[A-Za-z_]", fn.name):
            continue
        m = re.match(r"^(.*?)((?:\.[a-z]+\.\d+)+)$", fn.title)
        if not m:
            continue
        base = m.group(1)
        for title in (base, base.split(":")[-1]):
            if title in graph.functions:
                fn.name = graph.functions[title].name + m.group(2)
                fn.short = fn.name.rsplit("::", 1)[-1]
                break


def deepest(graph, entry):
    """The deepest path from entry: (total bytes, [titles]); a cycle is reported as a problem."""
    best = {}
    state = {}  # 1 on the current path, 2 done

    def visit(title, path):
        if state.get(title) == 2:
            return best[title]
        if state.get(title) == 1:
            start = path.index(title)
            cycle = path[start:] + [title]
            graph.problems.append(
                "recursion: " + " -> ".join(graph.functions[t].name for t in cycle)
            )
            return (0, [])
        fn = graph.functions.get(title)
        if fn is None:
            return (0, [])
        state[title] = 1
        path.append(title)
        below = (0, [])
        for callee, _ in fn.calls:
            got = visit(callee, path)
            if got[0] > below[0]:
                below = got
        path.pop()
        own = fn.frame or 0
        result = (own + below[0], [title] + below[1])
        state[title] = 2
        best[title] = result
        return result

    sys.setrecursionlimit(100000)
    return visit(entry, [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--entry", default="WinMain", help="qualified name of the entry function")
    parser.add_argument("--budget", type=int, default=None, help="bytes the path may take")
    parser.add_argument("--root", default=".", help="the folder the source paths are below")
    parser.add_argument("files", nargs="+", help=".ci files of the device code")
    args = parser.parse_args()

    graph = Graph()
    for path in args.files:
        graph.read(path)
    for fn in graph.functions.values():
        if fn.kind is not None and "dynamic" in fn.kind and "bounded" not in fn.kind:
            graph.problems.append(f"{fn.where}: {fn.name} has a frame of unbounded size")
    name_clones(graph)
    resolve(graph, args.root)

    entries = [f.title for f in graph.functions.values() if f.name == args.entry and f.frame is not None]
    if len(entries) != 1:
        print(f"stack-budget: {len(entries)} definitions of the entry {args.entry}", file=sys.stderr)
        return 2
    total, path = deepest(graph, entries[0])

    print(f"deepest path from {args.entry}: {total} bytes")
    for title in path:
        fn = graph.functions[title]
        print(f"  {fn.frame or 0:6d}  {fn.name}  ({fn.where})")
    external = sorted({graph.functions[t].name for t in path if graph.functions[t].frame is None})
    if external:
        print("  not counted (outside the program): " + ", ".join(external))
    failed = False
    for problem in graph.problems:
        print("stack-budget: " + problem)
        failed = True
    if args.budget is not None:
        if total > args.budget:
            print(f"stack-budget: {total} bytes exceed the budget of {args.budget} bytes")
            failed = True
        else:
            print(f"within the budget of {args.budget} bytes ({args.budget - total} to spare)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
