#!/usr/bin/env python3
"""Checks that the program's folders include each other one way only.

  core       protocol/ net/ firmware/ wol/ shares/core/ config/model/ wizard/model/ pages/
             text/ detail_rows/ list/:
             no GUI folder at all
  cli/       pelnix-cli: the core only
  ui/        the shared dialog parts: the core only
  features   details/ config/ firmware/ui/ net/ui/ wizard/ wol/ui/ shares/:
             ui/ and the core, never another feature folder
  app/       on top: anything

Prints every include that runs the wrong way and exits 1 when there is one.
Usage: check_layers.py [SOURCE_DIR]
"""
import os
import re
import sys

FEATURES = ["details", "config", "firmware/ui", "net/ui", "wizard", "wol/ui", "shares"]
CORE = ["protocol", "net", "firmware", "wol", "shares/core", "config/model", "wizard/model", "pages",
        "text", "detail_rows", "list"]
# Core folders nested inside a GUI folder: matched before it.
NESTED_CORE = ["shares/core", "config/model", "wizard/model"]
GUI = ["ui", "app"] + FEATURES
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def folder_of(path):
    """The layer folder a source-relative path belongs to, or None."""
    for folder in NESTED_CORE + FEATURES + ["ui", "app", "cli"] + CORE:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def allowed(src, dst):
    if dst is None or src == dst:
        return True
    if src == "app":
        return True
    if src in FEATURES:
        return dst == "ui" or dst in CORE
    if src == "ui":
        return dst in CORE
    if src in CORE or src == "cli":
        return dst in CORE or dst == "cli"
    return True


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    wrong = []
    for top in GUI + CORE + ["cli"]:
        base = os.path.join(root, top)
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                src = folder_of(rel)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if "/" not in target:
                        # Same-folder include ("trace.h"): resolved next to the file.
                        target = os.path.relpath(os.path.join(dirpath, target), root)
                    dst = folder_of(target)
                    if not allowed(src, dst):
                        line = text.count("\n", 0, m.start()) + 1
                        wrong.append(f"{rel}:{line}: {src}/ must not include {m.group(1)} ({dst}/)")
    for w in sorted(set(wrong)):
        print(w)
    if wrong:
        print(f"{len(set(wrong))} include(s) run the wrong way; see STYLE.md, Layers")
        return 1
    print("layers: every include runs the right way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
