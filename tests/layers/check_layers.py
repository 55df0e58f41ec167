#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first, and what each may include (its own layer always):
the arrows of the house only point down, so no two libraries can form a cycle.
"""
import os
import re
import sys

# layer -> the layers it may include besides itself
ALLOWED = {
    "engine/log": set(),
    "container": set(),
    "hevc/syntax": set(),
    "engine/h264": {"engine/log", "container"},
    "engine/mpeg2": set(),
    "hevc/reference": {"hevc/syntax", "engine/log", "container"},
    "engine/model": {"engine/log", "container", "engine/h264", "hevc/syntax", "hevc/reference"},
    "engine/analysers": {"engine/log", "container", "engine/h264", "engine/mpeg2", "hevc/syntax",
                         "hevc/reference", "engine/model"},
    "hevc/analyser": {"engine/log", "container", "engine/h264", "engine/mpeg2", "hevc/syntax",
                      "hevc/reference", "engine/model", "engine/analysers"},
    "engine/driver": {"engine/log", "container", "engine/h264", "engine/mpeg2", "hevc/syntax",
                      "hevc/reference", "engine/model", "engine/analysers", "hevc/analyser"},
    "frontend": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer a project path (relative to the root) belongs to, or None."""
    parts = path.split("/")
    if parts[0] == "hevc":
        if len(parts) > 2 and parts[1] in ("reference", "analyser"):
            return "hevc/" + parts[1]
        return "hevc/syntax" if len(parts) == 2 else None
    if parts[0] == "engine" and len(parts) > 2:
        return "engine/" + parts[1]
    if parts[0] in ("container", "frontend"):
        return parts[0]
    return None


def main(root):
    faults = []
    for top in ("container", "engine", "hevc", "frontend"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                full = os.path.join(folder, name)
                own = layer_of(os.path.relpath(full, root))
                if own is None:
                    continue
                with open(full, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = layer_of(match.group(1))
                        if target is None or target == own or target in ALLOWED[own]:
                            continue
                        faults.append(f"{os.path.relpath(full, root)}:{number}: {own} includes "
                                      f"{match.group(1)} ({target})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
