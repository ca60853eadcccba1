#!/usr/bin/env python3
"""Writes a compile database that names every source on its own.

The build compiles sources in unity batches, so the compile_commands.json
CMake writes names the batch files (unity_N_cxx.cxx), which an editor's
language server cannot map to the sources it shows. This copy gives each
source of a batch the batch's command with the source in its place (the
flags of a batch are those of its target, so they are the source's own),
and keeps every other entry as it is. The precompiled header's entries are
left out (no source is edited there), and a command that reads the
precompiled header (-include .../cmake_pch.hxx, which a clang-based tool
would take as gcc's compiled .gch beside it, a format it cannot read)
includes the headers it was built from instead.

    per_source_compile_commands.py IN OUT
"""

import json
import os
import re
import sys

INCLUDE = re.compile(r'^#include "(?P<path>[^"]+)"\s*$')


def batch_sources(path):
    with open(path, encoding="utf-8") as f:
        return [m.group("path") for m in map(INCLUDE.match, f) if m]


PCH_INCLUDE = re.compile(r"-include (?P<path>\S*/cmake_pch\.hxx)")


def pch_headers(path):
    try:
        return batch_sources(path)
    except FileNotFoundError:
        return []


def without_pch(command):
    def headers(m):
        return " ".join("-include " + h for h in pch_headers(m.group("path")))

    return PCH_INCLUDE.sub(headers, command).replace(" -Winvalid-pch", "")


def expand(entry):
    file = entry["file"]
    name = os.path.basename(file)
    if name.startswith("cmake_pch"):
        return []
    if "command" in entry:
        entry = dict(entry, command=without_pch(entry["command"]))
    if not (name.startswith("unity_") and os.path.basename(os.path.dirname(file)) == "Unity"):
        return [entry]
    out = []
    for source in batch_sources(file):
        e = dict(entry)
        e["file"] = source
        if "command" in e:
            e["command"] = e["command"].replace(file, source)
        if "arguments" in e:
            e["arguments"] = [source if a == file else a for a in e["arguments"]]
        e.pop("output", None)  # the batch's object, which this source alone does not make
        out.append(e)
    return out


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding="utf-8") as f:
        entries = json.load(f)
    expanded = [e for entry in entries for e in expand(entry)]
    text = json.dumps(expanded, indent=2) + "\n"
    # Written only when it changed, through a temporary, so a language
    # server reading it never sees half a file nor reloads for nothing.
    try:
        with open(dst, encoding="utf-8") as f:
            if f.read() == text:
                os.utime(dst)
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    tmp = dst + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, dst)


if __name__ == "__main__":
    main()
