import os
import threading

import pytest
import zedivi
from conftest import DOCUMENT, SAMPLE, write_package

OFFICE_DOCUMENT = 9  # the relationship type code of officeDocument


def test_open_reads_relationships_parts_and_data(minimal_docx):
    with zedivi.open(minimal_docx) as package:
        (rel,) = package.relationships
        assert rel["id"] == "rId1"
        assert rel["type_code"] == OFFICE_DOCUMENT
        assert rel["resolved_target"] == "word/document.xml"
        assert not rel["external"]

        main = package.relationship_by_type(OFFICE_DOCUMENT)
        part = package.part(main["resolved_target"])
        assert part.name == "word/document.xml"
        assert part.content_type.endswith("document.main+xml")
        assert part.read() == DOCUMENT.encode()
        assert part.size == len(DOCUMENT)
        assert part.relationships == []
        assert [p.name for p in package.parts()] == ["word/document.xml"]
        assert package.part("word/missing.xml") is None


@pytest.mark.parametrize(
    "name",
    [b"caf\xe9.docx", b"\xff\xfe\x80.docx", b"r\xc3\xa9sum\xe9.docx", b"\xed\xa0\x80.docx"],
    ids=["latin1", "no-utf8", "mixed", "encoded-surrogate"],
)
def test_open_a_file_whose_name_is_not_utf8(tmp_path, minimal_docx, name):
    # The name as the OS gives it: bytes, or a str with surrogate escapes.
    raw = os.fsencode(tmp_path) + b"/" + name
    with open(raw, "wb") as f:
        f.write(minimal_docx.read_bytes())
    for path in (raw, os.fsdecode(raw), tmp_path / os.fsdecode(name)):
        with zedivi.open(path) as package:
            assert package.part("word/document.xml").read() == DOCUMENT.encode()
            assert package.path == (raw if isinstance(path, bytes) else os.fsdecode(raw))  # as given
    with pytest.raises(zedivi.Error):
        zedivi.open(os.fsdecode(raw) + "-missing")


def test_sample_walk_matches_the_tool_order():
    with zedivi.open(SAMPLE) as package:
        names = [p.name for p in package.parts()]
    assert names[0] == "word/document.xml"
    assert len(names) == len(set(names))
    assert "word/media/image1.png" in names


@pytest.mark.parametrize(
    "entries, reason",
    [
        (None, "{path}: no such file"),
        ({"readme.txt": "not a package"}, "{path} has no [Content_Types].xml"),
        ({"[Content_Types].xml": "<Types", "_rels/.rels": ""}, "malformed XML in [Content_Types].xml"),
    ],
)
def test_open_failures_raise_the_tools_reason(tmp_path, entries, reason):
    path = tmp_path / "bad.docx"
    if entries is not None:
        write_package(path, entries)
    with pytest.raises(zedivi.Error) as failure:
        zedivi.open(path)
    assert reason.format(path=path) in str(failure.value)
    status, _, err = run_tool("inspect", str(path))
    assert status == 1 and err == "zedivi inspect: {}\n".format(failure.value)


def test_closed_package_refuses_use(minimal_docx):
    package = zedivi.open(minimal_docx)
    part = package.part("word/document.xml")
    package.close()
    with pytest.raises(RuntimeError):
        part.read()
    with pytest.raises(RuntimeError):
        package.relationships


def test_reltype_and_vocab():
    text, code = zedivi.reltype(
        "  HTTP://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument extra"
    )
    assert text == "http://schemas.openxmlformats.org/officedocument/2006/relationships/officedocument"
    assert code == OFFICE_DOCUMENT
    assert zedivi.reltype("urn:unknown")[1] == -1
    rows = zedivi.vocab()
    assert len(rows) > 2000
    tokens = [token for token, _, _ in rows]
    assert tokens == sorted(tokens)
    assert any(uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" and name == "document"
               for _, uri, name in rows)


def test_threads_read_one_package_safely(minimal_docx):
    package = zedivi.open(minimal_docx)
    results = []

    def read():
        for _ in range(50):
            results.append(package.part("word/document.xml").read())

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [DOCUMENT.encode()] * 200


def run_tool(*args):
    import json
    import os
    import subprocess

    run = subprocess.run([os.environ.get("ZEDIVI_TOOL", "zedivi"), *args], capture_output=True, text=True,
                         check=False)
    return run.returncode, run.stdout, run.stderr


def test_tokens_match_the_tool(minimal_docx):
    import json

    status, out, err = run_tool("tokens", "--json", str(minimal_docx), "word/document.xml")
    assert status == 0, err
    with zedivi.open(minimal_docx) as package:
        tree = package.part("word/document.xml").tokens()
    assert tree == json.loads(out)
    assert tree["kind"] == "element" and tree["name"] == "document"


def test_tokens_of_malformed_xml_raise(tmp_path):
    from conftest import CONTENT_TYPES, PACKAGE_RELS

    path = write_package(tmp_path / "bad.docx", {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
                                                 "word/document.xml": "<w:document"})
    with zedivi.open(path) as package:
        with pytest.raises(RuntimeError, match="line 1"):
            package.part("word/document.xml").tokens()


def test_scan_gives_the_tool_records(tmp_path, minimal_docx):
    import json
    import shutil

    folder = tmp_path / "docs"
    (folder / "sub").mkdir(parents=True)
    shutil.copy(minimal_docx, folder / "sub" / "a.docx")
    shutil.copy(SAMPLE, folder / "b.docx")
    (folder / "c.xlsx").write_bytes(b"not a zip")
    (folder / "notes.txt").write_text("skipped without all")
    status, out, err = run_tool("scan", "--quiet", str(folder))
    expected = [json.loads(line) for line in out.splitlines()]
    records = list(zedivi.scan(folder, jobs=2))
    strip = lambda rs: [{k: v for k, v in r.items() if k != "ms"} for r in rs]  # noqa: E731
    assert strip(records) == strip(expected)
    assert [r["opened"] for r in records] == [True, False, True]
    assert len(list(zedivi.scan([folder], all=True))) == 4


def test_names_that_are_not_utf8_open_as_bytes_and_as_str(tmp_path, minimal_docx):
    import os

    name = os.fsencode(tmp_path) + b"/caf\xe9.docx"
    with open(name, "wb") as copy:
        copy.write(minimal_docx.read_bytes())
    as_str = os.fsdecode(name)  # "caf\udce9.docx": the byte as a surrogate escape
    assert "\udce9" in as_str
    for given in (name, as_str):
        with zedivi.open(given) as package:
            assert package.path == given
            assert [p.name for p in package.parts()] == ["word/document.xml"]
    (record,) = zedivi.scan([as_str])
    assert record["opened"] and record["path"] == as_str
    import subprocess

    tool = os.environ.get("ZEDIVI_TOOL", "zedivi")
    assert subprocess.run([tool, "inspect", name], capture_output=True, check=False).returncode == 0


def test_open_failures_are_the_builtin_os_errors(tmp_path):
    import errno
    import os

    unreadable = tmp_path / "locked.docx"
    unreadable.write_bytes(b"PK")
    os.chmod(unreadable, 0)
    cases = [
        (tmp_path / "absent.docx", zedivi.FileNotFoundError, FileNotFoundError, errno.ENOENT),
        (tmp_path, zedivi.IsADirectoryError, IsADirectoryError, errno.EISDIR),
    ]
    if not os.access(unreadable, os.R_OK):  # root reads it anyway
        cases.append((unreadable, zedivi.PermissionError, PermissionError, errno.EACCES))
    for path, kind, builtin, number in cases:
        with pytest.raises(builtin) as failure:
            zedivi.open(path)
        error = failure.value
        assert type(error) is kind and isinstance(error, zedivi.Error)
        assert error.errno == number
        assert error.filename == os.fspath(path)
        status, _, err = run_tool("inspect", os.fspath(path))
        assert status == 1 and err == "zedivi inspect: {}\n".format(error)
    # A file that is no package is a zedivi.Error of no errno.
    not_zip = tmp_path / "not.docx"
    not_zip.write_bytes(b"not a zip")
    with pytest.raises(zedivi.Error) as other:
        zedivi.open(not_zip)
    assert not isinstance(other.value, FileNotFoundError) and other.value.errno is None
    assert str(other.value) == "{} is not a zip archive".format(not_zip)


def test_version_is_the_tools():
    status, out, _ = run_tool("--version")
    assert status == 0 and out == "zedivi {}\n".format(zedivi.__version__)


def test_relationship_types_are_constants():
    names = [name for name in dir(zedivi) if name.startswith("REL_")]
    assert zedivi.REL_OFFICE_DOCUMENT == zedivi.reltype(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument")[0]
    assert zedivi.reltype(zedivi.REL_OFFICE_DOCUMENT)[1] == OFFICE_DOCUMENT
    assert sorted(zedivi.reltype(getattr(zedivi, name))[1] for name in names) == list(range(60))
    assert set(names) <= set(zedivi.__all__)


def test_damaged_archive_is_said(tmp_path, minimal_docx):
    whole = minimal_docx.read_bytes()
    cut = tmp_path / "cut.docx"
    cut.write_bytes(whole[: whole.index(b"PK\x01\x02")])
    with zedivi.open(minimal_docx) as sound:
        assert not sound.damaged
        assert [f for f in sound.findings() if f["severity"] == "error"] == []
    with zedivi.open(cut) as package:
        assert package.damaged
        damaged = [f for f in package.findings() if f["id"] == "damaged-directory"]
        assert damaged and damaged[0]["severity"] == "error" and damaged[0]["requirement"] == ""
        assert [p.name for p in package.parts()] == ["word/document.xml"]
    (record,) = zedivi.scan([cut])
    assert "damaged-directory" in [f["id"] for f in record["findings"]]
    assert run_tool("check", str(cut))[0] == 1
