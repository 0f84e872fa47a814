#!/usr/bin/env bash
# Draws the project's layers from its own build: the CMake targets and their link dependencies
# as CMake's --graphviz export gives them, from two configurations in scratch folders (the host
# build with benchmarks and fuzz targets, and the device check, which alone has the Win32 backend
# and its programs). The folder of each target comes from CMake's file API (the common folder of
# its sources, the folder of its CMakeLists.txt for the cluster). Imported and system libraries
# and the warning settings are left out, and so is every dependency that others already imply
# (graphviz's tred), so that the picture shows the layering rather than every link.
#
#   scripts/layers.sh [--out DIR] [--keep]
#
# Writes DIR/architecture-layers.svg (device code, simulator, host programs) and
# DIR/architecture-tests.svg (tests, benchmarks and fuzz targets over what they link); DIR is
# docs/ by default. --keep leaves the scratch folder (with the .dot files) and prints its path.
#
# Needs graphviz, clang (the fuzz targets configure only with it) and the 32-bit mingw-w64
# compiler besides the host build's packages: as root the missing ones are installed, otherwise
# the exact apt-get command is printed (scripts/setup-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

out=docs
keep=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "layers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

needed=(graphviz clang g++-mingw-w64-i686 libbenchmark-dev)
command -v python3 >/dev/null || needed+=(python3)
scripts/setup-deps.sh "${needed[@]}" >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qelm-layers.XXXXXX")
if [ "$keep" -eq 1 ]; then
  echo "scratch folder: $scratch"
else
  trap 'rm -rf "$scratch"' EXIT
fi

# A scratch build folder that exports its targets for graphviz and answers the file API.
prepare() {
  local dir=$1
  mkdir -p "$dir/.cmake/api/v1/query"
  touch "$dir/.cmake/api/v1/query/codemodel-v2"
  cat >"$dir/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^qelm_warnings$")
EOF
}

prepare "$scratch/host"
CC=$(command -v clang-14 || command -v clang) CXX=$(command -v clang++-14 || command -v clang++) \
  cmake -S "$root" -B "$scratch/host" -G Ninja -DQELM_BUILD_BENCH=ON -DQELM_BUILD_FUZZ=ON \
  --graphviz="$scratch/host/targets.dot" >"$scratch/host.log" 2>&1 ||
  { cat "$scratch/host.log" >&2; exit 1; }
prepare "$scratch/device"
cmake --preset device-check -B "$scratch/device" --graphviz="$scratch/device/targets.dot" \
  >"$scratch/device.log" 2>&1 || { cat "$scratch/device.log" >&2; exit 1; }

python3 - "$scratch" "$out" <<'EOF'
import glob, json, os, re, subprocess, sys

scratch, out = sys.argv[1], sys.argv[2]
NODE = re.compile(r'^\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+) \];')
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"(?: \[ style = (\w+) \])?')
KINDS = {"egg": "executable", "pentagon": "interface"}

kinds = {}    # target -> "executable", "library" or "interface"
private = {}  # (dependent, dependency) -> whether the link is private
folder = {}   # target -> the common folder of its sources
made_in = {}  # target -> the folder of the CMakeLists.txt that makes it

for build in ("host", "device"):
    ids = {}
    for line in open(os.path.join(scratch, build, "targets.dot")):
        m = NODE.match(line)
        if m:
            ids[m.group(1)] = m.group(2)
            kinds[m.group(2)] = KINDS.get(m.group(3), "library")
            continue
        m = EDGE.match(line)
        # A program that runs itself after its build (test discovery) is no dependency.
        if m and m.group(1) in ids and m.group(2) in ids and m.group(1) != m.group(2):
            private[(ids[m.group(1)], ids[m.group(2)])] = m.group(3) == "dotted"
    reply = os.path.join(scratch, build, ".cmake/api/v1/reply")
    index = json.load(open(glob.glob(os.path.join(reply, "codemodel-v2-*.json"))[0]))
    config = index["configurations"][0]
    for t in config["targets"]:
        detail = json.load(open(os.path.join(reply, t["jsonFile"])))
        made_in[t["name"]] = config["directories"][t["directoryIndex"]]["source"]
        paths = [s["path"] for s in detail.get("sources", [])
                 if not s.get("isGenerated") and not os.path.isabs(s["path"])
                 and re.search(r"\.(cpp|h)$", s["path"])]
        if paths:
            folder[t["name"]] = (os.path.commonpath([os.path.dirname(p) for p in paths])
                                 or made_in[t["name"]])

# The file API leaves interface libraries out; one lives where what it gathers lives.
for t in kinds:
    if t not in folder:
        below = [folder[b] for (a, b) in private if a == t and b in folder]
        folder[t] = (os.path.commonpath(below) if below else "") or "."
        made_in.setdefault(t, folder[t].split("/")[0])

# Every arrow that others imply goes (over the whole graph, so that both pictures agree).
whole = "digraph g {\n" + "".join('"%s" -> "%s";\n' % e for e in sorted(private)) + "}\n"
reduced = subprocess.run(["tred"], input=whole, capture_output=True, text=True, check=True).stdout
kept = set(re.findall(r'"?([\w.-]+)"?\s*->\s*"?([\w.-]+)"?', reduced))

TITLES = {"src": "device code (src/)", "sim": "simulated device (sim/)",
          "tools": "host programs (tools/)", "tests": "tests (tests/)",
          "bench": "benchmarks (bench/)", "fuzz": "fuzz targets (fuzz/)"}
TEST_AREAS = {"tests", "bench", "fuzz"}

def area(t):
    return made_in[t].split("/")[0]

def picture(name, targets, context, direction):
    """The targets in one cluster per top folder, with a cluster of its own for a target made by
    a CMakeLists.txt further down; context: the targets they link, drawn grey outside."""
    shown = sorted(set(targets) | set(context))
    n = {t: "n%d" % i for i, t in enumerate(shown)}
    lines = ["digraph layers {",
             '  graph [rankdir=%s, nodesep=0.2, ranksep=0.4, fontname="Helvetica", fontsize=12];' % direction,
             '  node [fontname="Helvetica", fontsize=10, shape=box, style=rounded];',
             '  edge [color="#555555", arrowsize=0.6];']
    def node(t, indent):
        attrs = ['label="%s\\n%s"' % (t, folder[t])]
        if kinds[t] == "executable":
            attrs.append('shape=ellipse, style=filled, fillcolor="#e8eefc"')
        elif kinds[t] == "interface":
            attrs.append('style="rounded,dashed"')
        if t in context:
            attrs.append('color="#999999", fontcolor="#777777"')
        return "%s%s [%s];" % (indent, n[t], ", ".join(attrs))
    clusters = {}
    for t in targets:
        sub = made_in[t] if made_in[t] != area(t) else ""
        clusters.setdefault(area(t), {}).setdefault(sub, []).append(t)
    for c in sorted(clusters):
        lines.append('  subgraph "cluster_%s" {' % c)
        lines.append('    label="%s"; style=rounded; color="#888888";' % TITLES.get(c, c))
        for sub in sorted(clusters[c]):
            indent = "    "
            if sub:
                lines.append('    subgraph "cluster_%s" {' % sub)
                lines.append('      label="%s"; style="rounded,dashed";' % sub)
                indent = "      "
            lines.extend(node(t, indent) for t in sorted(clusters[c][sub]))
            if sub:
                lines.append("    }")
        lines.append("  }")
    lines.extend(node(t, "  ") for t in sorted(context))
    for a, b in sorted(kept):
        if a not in targets or b not in n:
            continue
        if kinds[b] == "executable":
            # No program is linked: the dependent runs it as a step of its build or its tests.
            style = ' [style=dashed, label="runs", fontname="Helvetica", fontsize=9]'
        else:
            style = " [style=dotted]" if private[(a, b)] else ""
        lines.append("  %s -> %s%s;" % (n[a], n[b], style))
    lines.append("}")
    dot = os.path.join(scratch, name + ".dot")
    with open(dot, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["dot", "-Tsvg", dot, "-o", os.path.join(out, name + ".svg")], check=True)

house = [t for t in kinds if area(t) not in TEST_AREAS]
checks = [t for t in kinds if area(t) in TEST_AREAS]
picture("architecture-layers", house, [], "TB")
picture("architecture-tests", checks, sorted({b for a, b in kept if a in checks and b in house}),
        "LR")
print("wrote %s/architecture-layers.svg (%d targets) and %s/architecture-tests.svg (%d targets)"
      % (out, len(house), out, len(checks)))
EOF
