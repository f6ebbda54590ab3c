"""The Dask scan against a real scheduler with two worker processes, and on
a LocalCluster, gives exactly the records of `zedivi scan` on one machine."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest
import zedivi
from conftest import CORPUS, SAMPLE, SOURCE_DIR, report_data, write_package

sys.path.insert(0, str(SOURCE_DIR / "examples"))
import dask_scan  # noqa: E402

TOOL = os.environ.get("ZEDIVI_TOOL", "zedivi")
# Fields that describe the run rather than the file.
RUN_FIELDS = {"ms"}


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    if CORPUS.is_dir():
        return CORPUS
    folder = tmp_path_factory.mktemp("documents")
    shutil.copy(SAMPLE, folder / "sample.docx")
    (folder / "nested").mkdir()
    shutil.copy(SAMPLE, folder / "nested" / "copy.docx")
    (folder / "broken.xlsx").write_bytes(b"PK\x03\x04 not really a zip")
    write_package(folder / "empty.pptx", {"readme.txt": "no package here"})
    return folder


def comparable(records):
    return sorted(({k: v for k, v in r.items() if k not in RUN_FIELDS} for r in records),
                  key=lambda r: r["path"])


def read_records(out):
    records = []
    for name in sorted(pathlib.Path(out).glob("part-*.jsonl")):
        with open(name, encoding="utf-8") as f:
            records.extend(json.loads(line) for line in f)
    return records


@pytest.fixture(scope="module")
def one_machine(documents):
    run = subprocess.run([TOOL, "scan", "--quiet", str(documents)], capture_output=True, text=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    return comparable(json.loads(line) for line in run.stdout.splitlines())


def wait_for(path, timeout=60):
    deadline = time.monotonic() + timeout
    while not path.exists() or path.stat().st_size == 0:
        if time.monotonic() > deadline:
            raise TimeoutError("{} did not appear".format(path))
        time.sleep(0.1)


@pytest.fixture
def scheduler(tmp_path):
    # The scheduler and the workers run in a folder of their own, as on a
    # cluster: a path relative to the client's folder means nothing there.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    scheduler_file = tmp_path / "scheduler.json"
    common = ["--no-dashboard"]
    processes = [subprocess.Popen([shutil.which("dask-scheduler") or "/usr/bin/dask-scheduler",
                                   "--host", "127.0.0.1", "--port", "0",
                                   "--scheduler-file", str(scheduler_file)] + common,
                                  cwd=elsewhere, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        wait_for(scheduler_file)
        address = json.loads(scheduler_file.read_text())["address"]
        for _ in range(2):
            processes.append(subprocess.Popen(
                [shutil.which("dask-worker") or "/usr/bin/dask-worker", address, "--nthreads", "1",
                 "--host", "127.0.0.1"] + common,
                cwd=elsewhere, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        from distributed import Client
        with Client(address) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()


def check_run(summary, out, one_machine):
    records = read_records(out)
    paths = [r["path"] for r in records]
    assert len(paths) == len(set(paths)), "a file has more than one record"
    assert comparable(records) == one_machine
    assert summary["files"] == len(one_machine)
    assert summary["opened"] == sum(1 for r in one_machine if r["opened"])
    # Failures by reason, without the paths that make every one unique.
    failed = [r for r in one_machine if not r["opened"] or r.get("error")]
    assert summary["failed_files"] == len(failed) == sum(summary["failed"].values())
    assert not [reason for reason in summary["failed"] for r in failed if r["path"] in reason]


def test_scan_on_a_running_scheduler(documents, scheduler, tmp_path, one_machine, monkeypatch):
    # The folder named relative to this process's folder, which the
    # workers do not share.
    monkeypatch.chdir(documents.parent)
    summary = dask_scan.run(documents.name, scheduler, 2, tmp_path / "out")
    assert summary["workers"] == 2
    # The records name the files under the folder as made absolute here.
    here = os.path.join(os.getcwd(), documents.name)
    moved = [json.loads(json.dumps(r).replace(json.dumps(str(documents))[1:-1], json.dumps(here)[1:-1]))
             for r in one_machine]
    check_run(summary, tmp_path / "out", comparable(moved))


def test_scan_on_a_local_cluster(documents, tmp_path, one_machine):
    summary = dask_scan.run(str(documents), "local", 2, tmp_path / "out", report=tmp_path / "scan.html")
    assert summary["workers"] == 2
    check_run(summary, tmp_path / "out", one_machine)
    # The page holds the records in the order of the paths, and the counts of the summary.
    page = report_data(tmp_path / "scan.html")
    assert [r["path"] for r in page["records"]] == zedivi.find_documents([str(documents)])
    assert comparable(page["records"]) == one_machine
    assert page["run"]["source"] == "dask_scan.py"
    assert page["run"]["totals"]["files"] == summary["files"]
    assert page["run"]["totals"]["opened"] == summary["opened"]
    assert page["run"]["totals"]["bytes"] == summary["bytes"]


@pytest.mark.parametrize("failing", [True, False])
def test_exit_status_is_the_tools(tmp_path, failing, capsys):
    folder = tmp_path / "docs"
    folder.mkdir()
    shutil.copy(SAMPLE, folder / "sample.docx")
    if failing:
        (folder / "broken.docx").write_bytes(b"not a zip")
    tool = subprocess.run([TOOL, "scan", "--quiet", str(folder)], capture_output=True, check=False)
    status = dask_scan.main([str(folder), "--scheduler", "local", "--workers", "1", "--out", str(tmp_path / "out")])
    assert status == tool.returncode == (1 if failing else 0)
    summary = json.loads(capsys.readouterr().out)
    assert summary["failed"] == ({"FILE is not a zip archive": 1} if failing else {})
