#!/usr/bin/python3
"""Scan a folder of Office documents on a Dask cluster with zedivi.

    dask_scan.py FOLDER --scheduler ADDRESS|local [--workers N] [--out DIR]
                 [--report FILE.html]

Lists the documents under FOLDER as `zedivi scan` does, splits them into
the partitions of a dask.bag, scans each partition with zedivi.scan on the
workers, and writes the records as JSON lines, one file per partition
(DIR/part-00000.jsonl, ...), then DIR/summary.json, and with --report the
page of `zedivi scan --report` for all the records. With `local` it starts a
LocalCluster of N worker processes; with an address (tcp://host:port) it
joins that scheduler and uses the workers it has. The workers need the
zedivi module importable, and DIR is written by this process, so the
workers need not share a file system with it (they do need to read FOLDER,
under the same absolute path: a relative FOLDER is made absolute here, since
workers run in folders of their own).

The summary counts the files that failed by their reason, with the file's
path left out ("FILE is not a zip archive": 3), and the files with an error
finding. The exit status is that of `zedivi scan`: 1 when a file failed or
has an error finding, 0 otherwise.
"""

import argparse
import collections
import json
import os
import pathlib
import sys
import time

import dask.bag as db
from distributed import Client, LocalCluster, as_completed

import zedivi


def scan_partition(paths):
    # One process per worker does the scanning; zedivi.scan's own threads
    # would only compete with the other workers' processes.
    return list(zedivi.scan(list(paths), jobs=1))


def failure_reason(record):
    """The record's reason for failing without its path, so that files that
    fail alike are counted together; None when it did not fail."""
    if record["opened"] and not record.get("error"):
        return None
    return (record.get("error") or "did not open").replace(record["path"], "FILE")


def has_error_finding(record):
    return any(f.get("severity") == "error" and not f.get("ignored") for f in record.get("findings", []))


def summarise(records, seconds):
    failed = collections.Counter(filter(None, map(failure_reason, records)))
    findings = collections.Counter()
    for r in records:
        for finding in r.get("findings", []):
            findings[finding["id"]] += 1
    total_bytes = sum(r.get("bytes", 0) for r in records)
    return {
        "files": len(records),
        "opened": sum(1 for r in records if r["opened"]),
        "failed_files": sum(failed.values()),
        "failed": dict(sorted(failed.items())),
        "with_errors": sum(1 for r in records if failure_reason(r) is None and has_error_finding(r)),
        "findings": dict(sorted(findings.items())),
        "bytes": total_bytes,
        "seconds": round(seconds, 3),
        "files_per_second": round(len(records) / seconds, 1) if seconds > 0 else None,
        "mb_per_second": round(total_bytes / seconds / 1e6, 2) if seconds > 0 else None,
    }


def connect(scheduler, workers):
    if scheduler == "local":
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        return Client(cluster), cluster
    return Client(scheduler), None


def absolute(folder):
    """folder as the workers can find it: relative to this process's folder
    when relative, as given otherwise (not normalised, so that the records'
    paths are those `zedivi scan FOLDER` gives)."""
    folder = os.fspath(folder)
    return folder if os.path.isabs(folder) else os.path.join(os.getcwd(), folder)


def exit_status(summary):
    """That of `zedivi scan`: 1 when a file failed or has an error finding."""
    return 1 if summary["failed_files"] or summary["with_errors"] else 0


def run(folder, scheduler, workers, out, partitions=None, include_all=False, report=None):
    paths = zedivi.find_documents([absolute(folder)], all=include_all)
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    client, cluster = connect(scheduler, workers)
    try:
        # The workers need zedivi installed, not this script: run as a
        # script its functions travel with the tasks; imported, it is sent
        # to them.
        if __name__ != "__main__":
            client.upload_file(__file__)
        if partitions is None:
            available = len(client.scheduler_info().get("workers", {})) or workers
            partitions = max(1, min(len(paths), available * 4))
        start = time.monotonic()
        records = []
        by_partition = {}
        if paths:
            bag = db.from_sequence(paths, npartitions=partitions).map_partitions(scan_partition)
            futures = client.compute(bag.to_delayed())
            index = {f.key: i for i, f in enumerate(futures)}
            for future in as_completed(futures):
                part = future.result()
                records.extend(part)
                by_partition[index[future.key]] = part
                name = out / "part-{:05d}.jsonl".format(index[future.key])
                with open(name, "w", encoding="utf-8") as f:
                    for record in part:
                        f.write(json.dumps(record, ensure_ascii=False) + "\n")
        seconds = time.monotonic() - start
        summary = summarise(records, seconds)
        if report is not None:
            # In the order of the paths, as `zedivi scan` lists them.
            ordered = [r for i in sorted(by_partition) for r in by_partition[i]]
            zedivi.write_report(ordered, report, seconds, source="dask_scan.py")
        summary["partitions"] = partitions if paths else 0
        summary["workers"] = len(client.scheduler_info().get("workers", {}))
        with open(out / "summary.json", "w", encoding="utf-8") as f:
            json.dump(summary, f, indent=2)
            f.write("\n")
        return summary
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--scheduler", required=True, help="ADDRESS of a running scheduler, or local")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: the number of cores)")
    parser.add_argument("--out", default="dask-scan-out", help="folder for the records (default: dask-scan-out)")
    parser.add_argument("--partitions", type=int, help="bag partitions (default: four per worker)")
    parser.add_argument("--all", action="store_true", help="scan every file, not only package extensions")
    parser.add_argument("--report", metavar="FILE.html", help="also write the HTML page of the scan to FILE.html")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.folder):
        print("dask_scan.py: {} is not a folder".format(args.folder), file=sys.stderr)
        return 1
    summary = run(args.folder, args.scheduler, args.workers, args.out, args.partitions, args.all, args.report)
    print(json.dumps(summary, indent=2))
    return exit_status(summary)


if __name__ == "__main__":
    sys.exit(main())
