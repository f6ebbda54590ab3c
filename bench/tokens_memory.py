#!/usr/bin/env python3
"""Peak memory of Python's Part.tokens() against the size of the part.

Generates one package per shape of XML (empty elements, elements heavy with
attributes, runs of text in English and in Chinese, and the shape whose
tree is the largest for its bytes: empty elements each followed by one
character of text), then, in a
fresh interpreter for each, opens it, resets the peak resident size
(/proc/self/clear_refs) and reports, as bytes and as multiples of the
part's size: the peak growth while tokens() reads the part (the part's
data and the table together), what the tree holds once read, and the peak
growth, beyond that, over a walk of every node that reads every member
(after the package is closed, which the tree outlives). Parts are stored
deflated, as Office writes them.

The documented bound is four times the part while it is read; the exit
status is 1 when a shape goes past it.

usage: PYTHONPATH=build/python tokens_memory.py [--elements 4000000] [--keep DIR]
"""

import argparse
import os
import subprocess
import sys
import tempfile

# The packages are made by the Python tests' builder.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python", "tests"))
from conftest import CONTENT_TYPES, PACKAGE_RELS, repeated, write_package  # noqa: E402

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

# name: (the element repeated, how many of them for each of --elements)
SHAPES = {
    "empty elements": ("<w:p/>", 1.0),
    "attributes": ('<w:p w:rsidR="00A1B2C3" w:rsidRDefault="00D4E5F6" w:rsidP="0047A1B2" w:rsidRPr="00C3D4E5"/>', 0.25),
    "text": ("<w:r><w:t>the quick brown fox</w:t></w:r>", 0.5),
    "CJK text": ("<w:r><w:t>\u654f\u6377\u7684\u68d5\u8272\u72d0\u72f8</w:t></w:r>", 0.5),
    "element and a character": ("<w:p/>x", 1.0),
}

MEASURE = r"""
import resource, sys, time
import zedivi

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

path = sys.argv[1]
package = zedivi.open(path)
part = package.part("word/document.xml")
size = part.size
base = status("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from here
start = time.perf_counter()
tree = part.tokens()
read = time.perf_counter() - start
reading = status("VmHWM") - base
held = status("VmRSS") - base
package.close()

walkBase = status("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
start = time.perf_counter()
nodes, pending = 0, [iter((tree,))]
while pending:
    for node in pending[-1]:
        nodes += 1
        node["token"], node["tokenHex"], node["kind"], node["name"], node["value"]
        children = node["children"]
        if children:
            pending.append(iter(children))
            break
    else:
        pending.pop()
walk = time.perf_counter() - start
walking = status("VmHWM") - walkBase
print(size, reading, held, walking, nodes, read, walk)
"""


def write_document(path, element, count):
    head = '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="{}"><w:body>'.format(W)
    write_package(path, {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
                         "word/document.xml": repeated(head, element, count, "</w:body></w:document>")})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--elements", type=int, default=4_000_000)
    parser.add_argument("--keep", help="write the packages here and keep them")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="tokens-memory-")
    os.makedirs(folder, exist_ok=True)
    over = False
    print("{:<24} {:>10} {:>18} {:>18} {:>18} {:>9} {:>7} {:>7}".format(
        "shape", "part MiB", "peak reading MiB", "held MiB", "walk adds MiB", "nodes", "read s", "walk s"))
    for name, (element, share) in SHAPES.items():
        path = os.path.join(folder, name.replace(" ", "-") + ".docx")
        write_document(path, element, int(args.elements * share))
        run = subprocess.run([sys.executable, "-c", MEASURE, path], capture_output=True, text=True, check=False)
        if run.returncode != 0:
            sys.exit("{}: {}".format(name, run.stderr.strip()))
        size, reading, held, walking, nodes = map(int, run.stdout.split()[:5])
        read, walk = map(float, run.stdout.split()[5:])
        shown = ["{:.1f} ({:.2f}x)".format(n / 2**20, n / size) for n in (reading, held, walking)]
        print("{:<24} {:>10.1f} {:>18} {:>18} {:>18} {:>9} {:>7.2f} {:>7.2f}".format(
            name, size / 2**20, *shown, nodes, read, walk))
        over = over or max(reading, held + walking) > 4 * size
        if not args.keep:
            os.remove(path)
    if not args.keep:
        os.rmdir(folder)
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
