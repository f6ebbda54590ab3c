"""The module under threads, names with a NUL in them, and what read() holds."""

import os
import subprocess
import sys
import textwrap

import pytest
import zedivi
from conftest import CONTENT_TYPES, DOCUMENT, PACKAGE_RELS, repeated, write_package


def run_child(script, *args):
    """Runs script in a fresh interpreter: a crash there fails the test instead of ending the run.

    Freed memory is overwritten there (glibc's MALLOC_PERTURB_), so that a use of a freed object crashes
    instead of reading what was left behind.
    """
    env = dict(os.environ, MALLOC_PERTURB_="165")
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *map(str, args)], capture_output=True,
                         text=True, env=env, timeout=600, check=False)
    return run.returncode, run.stdout, run.stderr


def test_close_on_one_thread_while_others_read_never_reaches_a_freed_part(tmp_path):
    # A part large enough that reading it spans thread switches; every
    # method of a part and a package raced against close(), on one core so
    # that the threads interleave at the interpreter's switches.
    path = write_package(tmp_path / "race.docx", {
        "[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
        "word/document.xml": DOCUMENT[:-len("</w:document>")] + "<w:p/>" * 2000 + "</w:document>"})
    status, out, err = run_child("""
        import os, random, sys, threading, time
        import zedivi
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
        sys.setswitchinterval(1e-5)
        path = sys.argv[1]
        uses = [lambda p: p.read(), lambda p: p.name, lambda p: p.content_type, lambda p: p.size,
                lambda p: p.relationships, lambda p: p.tokens(), lambda p: package.relationships,
                lambda p: package.part("word/document.xml"), lambda p: package.parts()]
        reads, wrong = 0, []
        for round in range(500):
            package = zedivi.open(path)
            part = package.part("word/document.xml")

            def use(index):
                global reads
                for step in range(10000):
                    try:
                        uses[(index + step) % len(uses)](part)
                        reads += 1
                    except RuntimeError as closed:
                        if "closed" not in str(closed):
                            wrong.append(str(closed))
                        return
                wrong.append("never saw the package closed")

            threads = [threading.Thread(target=use, args=(i,)) for i in range(2)]
            for t in threads:
                t.start()
            time.sleep(random.random() / 500)
            package.close()
            for t in threads:
                t.join()
        print(reads, len(wrong), wrong[:3])
        """, path)
    assert status == 0, "the child ended with {}: {}".format(status, err)
    reads, wrong = out.split()[:2]
    assert wrong == "0", out
    assert int(reads) > 300, "the readers never got going before close(): the race was not run"


@pytest.mark.parametrize("path", ["secret\x00.docx", b"secret\x00.docx"])
def test_a_nul_in_a_path_raises_value_error(tmp_path, monkeypatch, minimal_docx, path):
    # "secret" exists: the name cut at the NUL must not open it.
    secret = tmp_path / "secret"
    secret.write_bytes(minimal_docx.read_bytes())
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="null character"):
        zedivi.open(path)
    with pytest.raises(ValueError, match="null character"):
        zedivi.open(tmp_path / "secret\x00.docx")


def test_a_nul_in_a_part_name_raises_value_error(minimal_docx):
    with zedivi.open(minimal_docx) as package:
        with pytest.raises(ValueError, match="null character"):
            package.part("word/document.xml\x00.png")
        assert package.part("word/document.xml").read() == DOCUMENT.encode()


def test_read_holds_the_part_twice_at_most(tmp_path):
    # Under an address-space bound of the process's size plus twice the part
    # (and room for the interpreter's own growth), read() succeeds only
    # when it holds the part's data at most twice: the extraction and the
    # bytes object. Before, a third copy was made on the way.
    size = 384 << 20
    path = write_package(tmp_path / "large.docx", {
        "[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS, "word/document.xml": DOCUMENT,
        "word/media/zeros.bin": bytes(size)})
    status, out, err = run_child("""
        import resource, sys
        import zedivi
        path, size = sys.argv[1], int(sys.argv[2])
        package = zedivi.open(path)
        part = package.part("word/media/zeros.bin")
        with open("/proc/self/statm") as statm:
            now = int(statm.read().split()[0]) * resource.getpagesize()
        bound = now + 2 * size + (160 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (bound, bound))
        data = part.read()
        print(len(data), data.count(0))
        """, path, size)
    assert status == 0, err
    assert out.split() == [str(size), str(size)]


def test_tokens_refuses_a_part_past_its_bound_with_the_reason(tmp_path):
    # One byte past 256 MiB, refused by its size before its data is inflated.
    head, tail = DOCUMENT.split("<w:body>")
    head += "<w:body>"
    count = ((256 << 20) + 1 - len(head) - len(tail) + 5) // 6
    path = write_package(tmp_path / "large.docx", {
        "[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
        "word/document.xml": repeated(head, "<w:p/>", count, tail)})
    with zedivi.open(path) as package:
        part = package.part("word/document.xml")
        assert part.size > 256 << 20
        with pytest.raises(RuntimeError, match=r"^word/document.xml: larger than 256 MiB, the most XML that tokens\(\) reads$"):
            part.tokens()


def test_tokens_holds_the_part_and_its_tree_within_four_times_the_part(tmp_path):
    # Empty elements each followed by a character of text: the shape whose
    # tree is the largest for its bytes. Under an address-space bound of the
    # process's size plus four times the part (and room for the
    # interpreter's own growth), tokens() reads it and a walk reaches every
    # node (measured: 3.1 times the part). Dicts of the tree would take
    # some fifty times the part.
    head, tail = DOCUMENT.split("<w:body>")
    count = 2 << 20
    path = write_package(tmp_path / "dense.docx", {
        "[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
        "word/document.xml": repeated(head + "<w:body>", "<w:p/>x", count, tail)})
    status, out, err = run_child("""
        import resource, sys
        import zedivi
        path = sys.argv[1]
        package = zedivi.open(path)
        part = package.part("word/document.xml")
        with open("/proc/self/statm") as statm:
            now = int(statm.read().split()[0]) * resource.getpagesize()
        bound = now + 4 * part.size + (16 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (bound, bound))
        tree = part.tokens()
        package.close()
        body = tree["children"][0]
        texts = sum(1 for node in body["children"] if node["kind"] == "text" and node["value"] == "x")
        print(len(body["children"]), texts)
        """, path)
    assert status == 0, err
    assert out.split() == [str(2 * count + 1), str(count)]  # and the paragraph DOCUMENT has
