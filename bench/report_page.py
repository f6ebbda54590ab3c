#!/usr/bin/python3
"""How long the page of `zedivi scan --report` takes to open, by the number of files.

    report_page.py [--files 1000,10000,100000] [--runs 3] [--distinct-texts]

Scans ../shared/corpus (or samples/sample.docx without it) with zedivi.scan,
repeats its records under other paths up to each count, writes each page with
zedivi.write_report, and loads it in headless chromium (--screenshot, which
returns once the page has loaded and painted, its table built). Prints the
page's size, the time of write_report (with the records' conversion to JSON
in Python) and of the writer alone (from the JSON texts, as `zedivi scan`
hands them over), and the median load time beside that of the page of no
files in the same run: the difference is what the files cost. The page
writes a text that repeats (a message, a part name, a folder) once, so
copies of the same records cost less than as many different files would:
--distinct-texts makes each copy's messages and errors its own, the case
of a collection in which no two files fail alike.
Needs PYTHONPATH to reach the zedivi module (the build's python/ folder) and
chromium.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import zedivi

ROOT = pathlib.Path(__file__).resolve().parents[1]


def base_records():
    corpus = ROOT.parent / "shared" / "corpus"
    records = list(zedivi.scan(corpus if corpus.is_dir() else ROOT / "samples" / "sample.docx"))
    if not records:
        sys.exit("report_page.py: nothing to scan")
    return records


def records_for(base, count, distinct_texts=False):
    out = []
    for copy in range(count // len(base) + 1):
        for r in base:
            if len(out) == count:
                return out
            r = dict(r, path="copy{}/{}".format(copy, r["path"]))
            if distinct_texts:
                suffix = " ({})".format(copy)
                r["findings"] = [dict(f, message=f["message"] + suffix) for f in r["findings"]]
                if "error" in r:
                    r["error"] += suffix
            out.append(r)
    return out


def load_seconds(browser, page, work):
    profile = tempfile.mkdtemp(dir=work)
    args = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
            "--window-size=1280,1000", "--screenshot=" + str(pathlib.Path(profile) / "shot.png")]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    start = time.monotonic()
    subprocess.run(args + ["file://" + str(page)], check=True, capture_output=True)
    seconds = time.monotonic() - start
    shutil.rmtree(profile, ignore_errors=True)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", default="1000,10000,100000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--distinct-texts", action="store_true")
    args = parser.parse_args()
    browser = shutil.which("chromium")
    if not browser:
        sys.exit("report_page.py: needs chromium (apt-get install chromium)")
    base = base_records()
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        empty = work / "empty.html"
        zedivi.write_report([], empty)
        baseline = statistics.median(load_seconds(browser, empty, work) for _ in range(args.runs))
        print("files  page MB  write s  writer s  load s  beyond the empty page s")
        print("{:>5}  {:>7.1f}  {:>7}  {:>8}  {:>6.2f}  {:>6}".format(0, empty.stat().st_size / 1e6, "-", "-", baseline,
                                                                     "-"))
        for count in (int(n) for n in args.files.split(",")):
            records = records_for(base, count, args.distinct_texts)
            page = work / "page-{}.html".format(count)
            start = time.monotonic()
            zedivi.write_report(records, page)
            write = time.monotonic() - start
            texts = [json.dumps(r, ensure_ascii=False) for r in records]
            start = time.monotonic()
            zedivi._zedivi._write_report(texts, str(page), "zedivi.scan", 0.0)
            writer = time.monotonic() - start
            load = statistics.median(load_seconds(browser, page, work) for _ in range(args.runs))
            print("{:>5}  {:>7.1f}  {:>7.2f}  {:>8.2f}  {:>6.2f}  {:>6.2f}".format(
                count, page.stat().st_size / 1e6, write, writer, load, load - baseline))
    return 0


if __name__ == "__main__":
    sys.exit(main())
