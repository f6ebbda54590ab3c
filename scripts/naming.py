#!/usr/bin/env python3
"""The tree's member naming rule (.clang-tidy), checked or applied by clang-tidy.

    python3 scripts/naming.py --check   list the members that break it; exit 1 if any
    python3 scripts/naming.py --fix     rename them, declarations and uses alike

Both configure a clang build of everything (library, runtime, command,
Python module, tests, benchmarks, fuzz targets, examples) in build-naming/
for its compile_commands.json, and run clang-tidy with that one check on
every source file of the tree that it lists (none of the build's own
generated files). Headers are reached through the sources that include
them, so a member every includer agrees on is renamed once.

Running it again on a tree that keeps the rule changes nothing. A rename
is written only when every source file parsed: a file that did not would
keep the old name in its uses while its header took the new one.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), os.pardir))
# The folders of the project's own code; the build links its headers into
# build-naming/headers/, so they are named there too, and named back below.
FOLDERS = ("include", "platform", "xmlfx", "uri", "zip", "opc", "text", "check",
           "tools", "python", "tests", "bench", "fuzz", "examples")
CHECK = "readability-identifier-naming"
WARNING = re.compile(r"^(?P<path>/[^:]+):(?P<line>\d+):(?P<col>\d+): warning: (?P<text>.*) \[" + CHECK + r"\]$")
MEMBER = re.compile(r"invalid case style for (?:private|protected) member '(?P<name>[^']+)'")


def configure(build):
    env = dict(os.environ, CC="clang", CXX="clang++")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                    "-DZEDIVI_WERROR=OFF", "-DZEDIVI_BUILD_TOOLS=ON", "-DZEDIVI_BUILD_TESTS=ON",
                    "-DZEDIVI_BUILD_PYTHON=ON", "-DZEDIVI_BUILD_BENCH=ON", "-DZEDIVI_BUILD_FUZZ=ON"],
                   env=env, check=True, stdout=subprocess.DEVNULL)


def own_sources(build):
    """Each source file of the tree that the build compiles, once."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    inside = tuple(os.path.join(ROOT, folder) + os.sep for folder in FOLDERS)
    files = set()
    for command in commands:
        path = os.path.realpath(os.path.join(command["directory"], command["file"]))
        if path.startswith(inside) and not path.startswith(os.path.realpath(build) + os.sep):
            files.add(path)
    return sorted(files)


def header_filter(build):
    # The project's folders, whether a header is reached in the tree or
    # through the build's links to it.
    folders = "|".join(FOLDERS)
    return "^(%s|%s/headers/[^/]+)/(%s)/" % (re.escape(ROOT), re.escape(os.path.realpath(build)), folders)


def tidy(build, source, fixes):
    command = ["clang-tidy", "-p", build, "--quiet", "--checks=-*," + CHECK,
               "--header-filter=" + header_filter(build), source]
    if fixes:
        command[1:1] = ["--export-fixes=" + fixes]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failed = re.search(r"^\S+: error: ", run.stdout, re.M) is not None
    return source, run.stdout, failed


def within_tree(path):
    return os.path.relpath(os.path.realpath(path), ROOT)


def findings(outputs):
    """(file, line, column, name) of each member that breaks the rule, once."""
    found = set()
    for output in outputs:
        for line in output.splitlines():
            warning = WARNING.match(line)
            member = warning and MEMBER.match(warning["text"])
            if member:
                found.add((within_tree(warning["path"]), int(warning["line"]), int(warning["col"]), member["name"]))
    return sorted(found)


def module_of(path):
    parts = path.split(os.sep)
    if parts[0] == "include" and len(parts) > 2:
        return "include/zedivi/" + parts[2] if len(parts) > 3 else "include/zedivi"
    if parts[0] == "platform" and len(parts) > 1 and parts[1] == "vudo":
        return "platform/vudo"
    return parts[0]


def name_fixes_in_tree(directory):
    """Points every replacement at the file in the tree, not at the build's
    link to it, so that clang-apply-replacements sees one file under one name
    and drops the copies of a replacement that several sources made."""
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        with open(path) as f:
            text = f.read()
        text = re.sub(r"(FilePath:\s+)'([^']*)'",
                      lambda m: m[1] + "'" + (os.path.realpath(m[2]) if m[2] else "") + "'", text)
        with open(path, "w") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true", help="list what breaks the rule; exit 1 if anything does")
    mode.add_argument("--fix", action="store_true", help="rename what breaks the rule")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-naming"))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "3")))
    args = parser.parse_args()
    for tool in ("clang", "clang-tidy", "clang-apply-replacements"):
        if shutil.which(tool) is None:
            sys.exit("naming: %s is missing (apt-get install clang clang-tidy clang-tools)" % tool)

    build = os.path.realpath(args.build)
    configure(build)
    sources = own_sources(build)
    fixes = tempfile.mkdtemp(prefix="naming-") if args.fix else None
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = list(pool.map(lambda item: tidy(build, item[1], fixes and os.path.join(fixes, "%04d.yaml" % item[0])),
                                 enumerate(sources)))
        broken = [(source, output) for source, output, failed in runs if failed]
        for source, output in broken:
            print("naming: %s does not parse:\n%s" % (within_tree(source), output), file=sys.stderr)
        found = findings(output for _, output, _ in runs)
        for path, line, column, name in found:
            print("%s:%d:%d: %s" % (path, line, column, name))
        per_module = collections.Counter(module_of(path) for path, _, _, _ in found)
        for module, count in sorted(per_module.items()):
            print("naming: %s: %d" % (module, count), file=sys.stderr)
        print("naming: %d members of %d source files break the rule" % (len(found), len(sources)), file=sys.stderr)
        if broken:
            sys.exit("naming: nothing renamed, as %d source files do not parse" % len(broken))
        if args.check:
            sys.exit(1 if found else 0)
        if found:
            name_fixes_in_tree(fixes)
            subprocess.run(["clang-apply-replacements", "--remove-change-desc-files", fixes], check=True)
            print("naming: renamed; `python3 scripts/naming.py --check` lists what could not be", file=sys.stderr)
    finally:
        if fixes:
            shutil.rmtree(fixes, ignore_errors=True)


if __name__ == "__main__":
    main()
