"""The scan report page: the writer's data and escaping, through zedivi.write_report,
and the page itself in a real browser (Debian's chromium, headless, driven through its
DevTools pipe by browser.py), whose DOM must show the counts and the table of the JSON
Lines of `zedivi scan`, with no console line, exception or dialog, whatever the files
are named and whatever they hold."""

import html.parser
import json
import os
import re
import shutil
import subprocess

import pytest
import zedivi
from browser import Browser
from conftest import CORPUS, SAMPLE, report_data, write_package

TOOL = os.environ.get("ZEDIVI_TOOL", "zedivi")
HOSTILE = "</script><script>alert(1)</script>&amp;\u2028\u2029<!--"
STATUSES = ["failed", "errors", "warnings", "ok"]


def record(path, opened=True, error=None, findings=(), producer=None, parts=3, size=100):
    r = {"path": path, "opened": opened, "strict": False, "parts": parts, "relationships": 2, "missing": 0,
         "unreferenced": 0,
         "findings": [{"id": i, "severity": s, "part": "/", "message": "m " + i} for i, s in findings],
         "bytes": size, "ms": 1.5}
    if error is not None:
        r["error"] = error
    if producer is not None:
        r["producer"] = {"application": producer[0], "appVersion": producer[1]}
    return r


# What the page must count, by the rules of the scan's summary: a file that
# did not open or whose check stopped has failed; a file counts once among
# those with errors (or warnings) however many it has.
COUNT_CASES = [
    ([], dict(files=0, opened=0, failed=0, withErrors=0, withWarnings=0, findings=0, bytes=0)),
    ([record("a.docx"), record("b.docx", size=5)],
     dict(files=2, opened=2, failed=0, withErrors=0, withWarnings=0, findings=0, bytes=105)),
    ([record("a.docx", findings=[("x", "error"), ("x", "error"), ("y", "warning")]),
      record("b.docx", findings=[("y", "warning")])],
     dict(files=2, opened=2, failed=0, withErrors=1, withWarnings=2, findings=4, bytes=200)),
    ([record("a.docx", opened=False, error="a.docx is not a zip archive", parts=0, size=0),
      record("b.docx", error="out of memory reading b.docx", findings=[("x", "error")])],
     dict(files=2, opened=1, failed=2, withErrors=1, withWarnings=0, findings=1, bytes=100)),
]


@pytest.mark.parametrize("records, totals", COUNT_CASES)
def test_counts_follow_the_summary_rules(tmp_path, records, totals):
    zedivi.write_report(records, tmp_path / "r.html", seconds=2.5)
    page = report_data(tmp_path / "r.html")
    assert page["run"]["totals"] == totals
    assert sum(n for _, n in page["run"]["bytesBins"]) == sum(n for _, n in page["run"]["partsBins"]) == len(records)
    assert page["run"]["seconds"] == 2.5
    assert page["records"] == records
    assert len(page["files"]["status"]) == len(page["files"]["producer"]) == len(records)


def test_reasons_findings_and_producers_are_grouped(tmp_path):
    records = [
        record("one.docx", opened=False, error="one.docx is not a zip archive"),
        record("two.docx", opened=False, error="two.docx is not a zip archive"),
        record("w1.docx", producer=("Word", "16.0"), findings=[("missing-target", "error")]),
        record("w2.docx", producer=("Word", "16.0"), findings=[("part-name-empty", "warning"), ("missing-target", "error")]),
        record("lo.docx", producer=("LibreOffice", "")),
    ]
    zedivi.write_report(records, tmp_path / "r.html")
    run = report_data(tmp_path / "r.html")["run"]
    assert run["reasons"] == [{"reason": "FILE is not a zip archive", "count": 2}]
    findings = {f["id"]: f for f in run["findings"]}
    assert findings["missing-target"]["count"] == 2 and findings["missing-target"]["files"] == 2
    assert findings["missing-target"]["severity"] == "error"
    assert findings["missing-target"]["title"]  # the check's own ids have titles
    assert findings["part-name-empty"]["title"] == "empty part name"  # the library's title of the id
    assert run["producers"] == [
        {"name": "", "files": 2, "withErrors": 0, "failed": 2},
        {"name": "Word 16.0", "files": 2, "withErrors": 2, "failed": 0},
        {"name": "LibreOffice", "files": 1, "withErrors": 0, "failed": 0},
    ]
    assert run["statuses"] == STATUSES
    files = report_data(tmp_path / "r.html")["files"]
    assert list(zip(files["status"], files["producer"])) == [(0, 0), (0, 0), (1, 1), (1, 1), (3, 2)]
    assert files["findings"] == [0, 0, 1, 2, 0]


def test_histograms_bin_by_powers_of_two(tmp_path):
    sizes = [0, 1, 3, 2, 4, 1023, 1024, 1 << 40]
    zedivi.write_report([record("f%d.docx" % i, size=n, parts=i) for i, n in enumerate(sizes)], tmp_path / "r.html")
    run = report_data(tmp_path / "r.html")["run"]
    assert run["bytesBins"] == [[-1, 1], [0, 1], [1, 2], [2, 1], [9, 1], [10, 1], [40, 1]]
    assert run["partsBins"] == [[-1, 1], [0, 1], [1, 2], [2, 4]]


def test_hostile_text_cannot_leave_the_data(tmp_path):
    hostile = record(HOSTILE + ".docx", findings=[("x", "error")], producer=(HOSTILE, HOSTILE))
    hostile["findings"][0]["message"] = HOSTILE
    hostile["error"] = HOSTILE
    zedivi.write_report([hostile], tmp_path / "r.html")
    text = (tmp_path / "r.html").read_text(encoding="utf-8")
    for name in ("scan-run", "scan-files", "scan-details"):
        data = re.search(r'id="{}">(.*?)</script>'.format(name), text, re.S).group(1)
        for raw in "<>&\u2028\u2029":
            assert raw not in data
    # The page's own four scripts and nothing more.
    assert text.count("<script") == 4 and text.count("</script>") == 4
    assert report_data(tmp_path / "r.html")["records"] == [hostile]


@pytest.mark.parametrize("bad", ["not json", "[1, 2]", '{"opened": true}', '{"path": 3}'])
def test_a_line_that_is_no_record_is_refused(tmp_path, bad):
    with pytest.raises(ValueError, match="record 1: "):
        zedivi.write_report([record("a.docx"), bad], tmp_path / "r.html")
    assert not (tmp_path / "r.html").exists()


def test_an_unwritable_page_raises(tmp_path):
    with pytest.raises(zedivi.Error, match="cannot write"):
        zedivi.write_report([record("a.docx")], tmp_path / "no" / "such" / "r.html")


def test_python_scan_and_the_tool_write_the_same_page(tmp_path):
    folder = tmp_path / "docs"
    folder.mkdir()
    shutil.copy(SAMPLE, folder / "sample.docx")
    (folder / "broken.xlsx").write_bytes(b"PK\x03\x04 not really a zip")
    zedivi.write_report(list(zedivi.scan(folder, jobs=2)), tmp_path / "python.html", source="zedivi scan")
    run = subprocess.run([TOOL, "scan", "--quiet", "--report", str(tmp_path / "tool.html"), str(folder)],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 1, run.stderr
    python_page, tool_page = report_data(tmp_path / "python.html"), report_data(tmp_path / "tool.html")
    for page in (python_page, tool_page):
        for r in page["records"]:
            r.pop("ms")
        page["run"].pop("seconds")
    assert python_page == tool_page
    assert tool_page["records"] == [{k: v for k, v in json.loads(line).items() if k != "ms"}
                                    for line in run.stdout.splitlines()]


# The page in a browser.

def chromium():
    found = shutil.which("chromium")
    if found:
        return found
    if os.environ.get("ZEDIVI_WITH_BROWSER") == "1":
        pytest.fail("ZEDIVI_WITH_BROWSER=1 but there is no chromium on PATH")
    pytest.skip("no chromium (scripts/setup.sh installs it with ZEDIVI_WITH_BROWSER=1)")


@pytest.fixture(scope="module")
def browser():
    driven = Browser(chromium())
    yield driven
    driven.close()


def show_every_row(page):
    """Shows the whole table as a person would, a page of rows at a time with the
    button below it; how many pages that added."""
    added = 0
    while page.evaluate("(more => more !== null && !more.hidden)(document.getElementById('more'))"):
        page.evaluate("document.getElementById('more').click()")
        added += 1
    return added


def load_address(browser, address, first_page=None):
    """(The DOM once the page has loaded and shows every row, what its console and
    uncaught exceptions said.) first_page, a list, gets the rows shown on opening."""
    page = browser.open(address)
    try:
        if first_page is not None:
            first_page.extend(Dom(page.dom()).rows)
        show_every_row(page)
        return page.dom(), page.problems
    finally:
        page.close()


def load(browser, page, first_page=None):
    return load_address(browser, "file://" + os.path.abspath(page), first_page)


class Dom(html.parser.HTMLParser):
    """The counts and the table rows of a dumped report page."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.counts, self.rows, self.scripts = {}, [], 0
        self.section, self.section_hidden = "", None  # the text of a file's own section
        self._count, self._cell, self._row, self._section = None, None, None, 0
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if self._section:
            self._section += tag == "section"
        elif tag == "section" and a.get("id") == "file":
            self._section, self.section_hidden = 1, "hidden" in a
        if tag == "script":
            self.scripts += 1
        elif tag == "div" and "data-count" in a:
            self._count = a["data-count"]
        elif tag == "dd" and self._count:
            self.counts[self._count] = a.get("data-value")
            self._count = None
        elif tag == "tr" and a.get("class") == "file":
            self._row = []
        elif tag == "td" and self._row is not None:
            self._cell = ""

    def handle_endtag(self, tag):
        if self._section and tag == "section":
            self._section -= 1
        if tag == "td" and self._row is not None and self._cell is not None:
            self._row.append(self._cell)
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._section:
            self.section += data + "\n"


def status_of(r):
    severities = {f["severity"] for f in r["findings"]}
    if not r["opened"] or r.get("error"):
        return "failed"
    return "errors" if "error" in severities else "warnings" if "warning" in severities else "ok"


def producer_of(r):
    p = r.get("producer")
    name = " ".join(t for t in (p["application"], p["appVersion"]) if t) if p else ""
    return name or "(none named)"


def expected_rows(records):
    return [[r["path"], status_of(r), str(len(r["findings"]) + r.get("findingsLeftOff", 0)), str(r["parts"]),
             str(r["bytes"]), producer_of(r)] for r in records]


def scan_with_report(folder, page):
    run = subprocess.run([TOOL, "scan", "--quiet", "--report", str(page), str(folder)],
                         capture_output=True, text=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    # Lines end at "\n" only: a name may hold U+2028, which splitlines() would split at.
    return [json.loads(line) for line in run.stdout.split("\n") if line], run.stderr


def check_page_against_lines(browser, page, records, summary):
    first_page = []
    dom, console = load(browser, page, first_page)
    assert console == []
    view = Dom(dom)
    assert view.scripts == 4, "a script element came from the data"
    assert view.rows == expected_rows(records)
    # The page opens on the first rows, the rest a click away.
    assert 0 < len(first_page) <= len(records) and first_page == view.rows[:len(first_page)]
    counts = {k: int(v) for k, v in view.counts.items() if k != "seconds"}
    assert counts == {
        "files": len(records),
        "opened": sum(r["opened"] for r in records),
        "failed": sum(status_of(r) == "failed" for r in records),
        "withErrors": sum(any(f["severity"] == "error" for f in r["findings"]) for r in records),
        "withWarnings": sum(any(f["severity"] == "warning" for f in r["findings"]) for r in records),
        "findings": sum(len(r["findings"]) for r in records),
        "bytes": sum(r["bytes"] for r in records),
    }
    # The summary on stderr says the same.
    head = re.search(r"scanned (\d+) of \d+ files in [\d.]+ s: (\d+) opened, (\d+) failed, (\d+) with errors", summary)
    assert head, summary
    assert [int(n) for n in head.groups()] == [counts["files"], counts["opened"], counts["failed"],
                                               counts["withErrors"]]
    assert re.search(r"bytes read: (\d+)", summary).group(1) == str(counts["bytes"])
    return view


def test_the_browser_reports_script_errors(browser, tmp_path):
    # What the checks below rely on: a page's console lines, exceptions and refused loads are seen.
    (tmp_path / "bad.html").write_text("<meta http-equiv='Content-Security-Policy' content=\"img-src 'none'\">"
                                       "<img src='x.png'><script>console.log('seen'); notDefined();</script>")
    _, console = load(browser, tmp_path / "bad.html")
    assert any("seen" in line for line in console)
    assert any("notDefined" in line for line in console)
    assert any("x.png" in line for line in console)


def test_corpus_report_in_the_browser(browser, tmp_path):
    if not CORPUS.is_dir():
        pytest.skip("no shared corpus")
    records, summary = scan_with_report(CORPUS, tmp_path / "corpus.html")
    check_page_against_lines(browser, tmp_path / "corpus.html", records, summary)


EXTERNAL_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" '
    'Target="http://x/&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;" TargetMode="External"/>'
    '<Relationship Id="rId2" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" '
    'Target="docProps/app.xml"/>'
    "</Relationships>"
)
APP = ('<?xml version="1.0" encoding="UTF-8"?><Properties '
       'xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       "<Application>&lt;b onmouseover=alert(3)&gt;Evil &amp; Co</Application><AppVersion>&lt;/td&gt;</AppVersion>"
       "</Properties>")


def test_hostile_files_in_the_browser(browser, tmp_path):
    folder = tmp_path / "hostile"
    folder.mkdir()
    sample = SAMPLE.read_bytes()
    # A name cannot hold "/": a folder "<script>alert(1)<" and its file "script>.docx" make
    # the path end in "<script>alert(1)</script>.docx".
    (folder / "<script>alert(1)<").mkdir()
    name = "<script>alert(1)</script>.docx"
    (folder / name).write_bytes(sample)
    (folder / "<img src=x onerror=alert(4)>.pptx").write_bytes(sample)
    (folder / "truncated.docx").write_bytes(sample[: len(sample) // 2])
    (folder / "not-a-zip.xlsx").write_bytes(b"plain text, no zip")
    write_package(folder / "external &amp; \u2028.docx",
                  {"[Content_Types].xml": '<?xml version="1.0"?><Types '
                   'xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>',
                   "_rels/.rels": EXTERNAL_RELS, "docProps/app.xml": APP})
    records, summary = scan_with_report(folder, tmp_path / "hostile.html")
    view = check_page_against_lines(browser, tmp_path / "hostile.html", records, summary)
    paths = [row[0] for row in view.rows]
    assert str(folder / name) in paths, "the name shows as text"
    assert str(folder / "<img src=x onerror=alert(4)>.pptx") in paths
    assert "<b onmouseover=alert(3)>Evil & Co </td>" in [row[5] for row in view.rows]
    statuses = {row[0]: row[1] for row in view.rows}
    assert statuses[str(folder / "not-a-zip.xlsx")] == "failed"
    assert statuses[str(folder / "truncated.docx")] in ("failed", "errors")  # the reader may recover entries


@pytest.fixture(scope="module")
def small_scan(tmp_path_factory):
    """A scan of a few files of every status, with its page and its records."""
    folder = tmp_path_factory.mktemp("small")
    sample = SAMPLE.read_bytes()
    (folder / "a-sample.docx").write_bytes(sample)
    (folder / "b-copy.docx").write_bytes(sample)
    (folder / "c-not-a-zip.xlsx").write_bytes(b"no zip here")
    (folder / "d-truncated.pptx").write_bytes(sample[:100])
    app = APP.replace("&lt;b onmouseover=alert(3)&gt;Evil &amp; Co", "Tiny").replace("&lt;/td&gt;", "1.0")
    write_package(folder / "e-external.docx", {
        "[Content_Types].xml": '<?xml version="1.0"?><Types '
        'xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels": EXTERNAL_RELS, "docProps/app.xml": app})
    page = folder.parent / (folder.name + ".html")
    records, _ = scan_with_report(folder, page)
    return page, records


def by_address(records, status=None, finding=None, producer_name=None, sort=None):
    chosen = [i for i, r in enumerate(records)
              if (status is None or status_of(r) == status)
              and (finding is None or any(f["id"] == finding for f in r["findings"]))
              and (producer_name is None or producer_of(r) == producer_name)]
    if sort:
        key = sort.lstrip("-")
        value = {"bytes": lambda r: r["bytes"], "parts": lambda r: r["parts"], "path": lambda r: r["path"]}[key]
        chosen.sort(key=lambda i: (value(records[i]), i), reverse=sort.startswith("-"))
    return expected_rows([records[i] for i in chosen])


# Each address opens the table filtered and sorted as it asks.
ADDRESS_CASES = [
    ("?status=failed", dict(status="failed")),
    ("?status=warnings", dict(status="warnings")),
    ("?finding=external-target", dict(finding="external-target")),
    ("?producer=Tiny%201.0", dict(producer_name="Tiny 1.0")),
    ("?sort=-bytes", dict(sort="-bytes")),
    ("?sort=parts", dict(sort="parts")),
    ("?status=failed&sort=-path", dict(status="failed", sort="-path")),
    ("?sort=constructor", dict()),  # no such column: the scan's order
]


@pytest.mark.parametrize("address, expected", ADDRESS_CASES)
def test_the_address_filters_and_sorts_the_table(browser, small_scan, address, expected):
    page, records = small_scan
    dom, console = load_address(browser, "file://" + str(page) + address)
    assert console == []
    assert Dom(dom).rows == by_address(records, **expected)


def test_a_files_address_opens_its_section(browser, small_scan):
    page, records = small_scan
    index = next(i for i, r in enumerate(records) if r["findings"])
    dom, console = load_address(browser, "file://{}#file-{}".format(page, index))
    assert console == []
    view = Dom(dom)
    assert view.section_hidden is False
    lines = view.section.split("\n")
    assert records[index]["path"] in lines
    for finding in records[index]["findings"]:
        assert finding["id"] in lines
    assert str(records[index]["relationships"]) in lines
    closed = Dom(load_address(browser, "file://{}".format(page))[0])
    assert closed.section_hidden is True and closed.section.strip() == ""


def test_clicks_sort_filter_and_expand_the_table(browser, small_scan):
    path, records = small_scan
    page = browser.open("file://" + str(path))
    try:
        def rows():
            return Dom(page.dom()).rows

        def choose(control, value):
            page.evaluate("(() => {{ const c = document.getElementById({}); c.value = {};"
                          " c.dispatchEvent(new Event(c.tagName === 'INPUT' ? 'input' : 'change')); }})()"
                          .format(json.dumps(control), json.dumps(value)))

        heading = "document.querySelector('#files th[data-key=\"bytes\"]').click()"
        page.evaluate(heading)
        assert rows() == by_address(records, sort="bytes")
        page.evaluate(heading)
        assert rows() == by_address(records, sort="-bytes")
        choose("filter-status", "failed")
        assert rows() == by_address(records, status="failed", sort="-bytes")
        choose("filter-status", "")
        choose("filter-finding", "external-target")
        assert rows() == by_address(records, finding="external-target", sort="-bytes")
        choose("filter-finding", "")
        index = next(i for i, r in enumerate(records) if producer_of(r) == "Tiny 1.0")
        choose("filter-producer", str(next(i for i, p in enumerate(report_data(path)["run"]["producers"])
                                           if p["name"] == "Tiny 1.0")))
        assert rows() == by_address(records, producer_name="Tiny 1.0")
        choose("filter-producer", "")
        choose("filter-path", "NOT-A-ZIP")
        assert [row[0] for row in rows()] == [records[2]["path"]]
        choose("filter-path", "")

        # A click on a row shows its findings and the link to its section; a second click hides them.
        row = "document.querySelector('tr.file[data-index=\"{}\"]')".format(index)
        page.evaluate(row + ".click()")
        detail = page.evaluate(row + ".nextElementSibling.textContent")
        for finding in records[index]["findings"]:
            assert finding["id"] in detail and finding["message"] in detail
        assert page.evaluate(row + ".nextElementSibling.querySelector('a').getAttribute('href')") == \
            "#file-{}".format(index)
        page.evaluate("new Promise(done => { addEventListener('hashchange', () => done(), { once: true }); "
                      + row + ".nextElementSibling.querySelector('a').click(); })")
        view = Dom(page.dom())
        assert view.section_hidden is False and records[index]["path"] in view.section.split("\n")
        page.evaluate(row + ".click()")
        assert page.evaluate("document.querySelectorAll('tr.detail').length") == 0
        assert page.problems == []
    finally:
        page.close()


def test_the_table_sorts_and_filters_every_file_not_only_those_shown(browser, tmp_path):
    # More files than a page of rows: the largest comes last in the scan and
    # first in the table sorted by bytes, before any other page is shown.
    records = [record("f{:04d}.docx".format(i), size=1000 + i, producer=("P", str(i % 3)),
                      findings=[("odd", "warning")] if i % 2 else ()) for i in range(1200)]
    zedivi.write_report(records, tmp_path / "r.html")
    first_page = []
    dom, console = load_address(browser, "file://{}?sort=-bytes".format(tmp_path / "r.html"), first_page)
    assert console == []
    assert first_page[0][0] == "f1199.docx" and len(first_page) < len(records)
    assert Dom(dom).rows == by_address(records, sort="-bytes")
    dom, console = load_address(browser, "file://{}?finding=odd&producer=P%201&sort=path".format(tmp_path / "r.html"))
    assert console == []
    assert Dom(dom).rows == by_address(records, finding="odd", producer_name="P 1", sort="path")


def test_a_section_shows_every_member_the_page_keeps(browser, tmp_path):
    # Members outside the columns, of other kinds than expected or named as
    # no column is, come back as they were.
    unusual = record("odd/one.docx", findings=[("x", "error")], producer=("App", ""))
    unusual.update(findingsLeftOff=3, ms=None, extra={"a": [1, 2]}, __proto__={"polluted": True})
    unusual["findings"][0]["ignored"] = True
    unusual["findings"].append({"id": "y", "severity": "warning", "message": 7})
    plain = record("two.docx")
    del plain["ms"], plain["parts"]
    zedivi.write_report([unusual, plain, record("three")], tmp_path / "r.html")
    assert report_data(tmp_path / "r.html")["records"] == [unusual, plain, record("three")]
    dom, console = load_address(browser, "file://{}#file-0".format(tmp_path / "r.html"))
    assert console == []
    view = Dom(dom)
    lines = view.section.split("\n")
    assert "odd/one.docx" in lines and "Findings (5)" in lines and "and 3 more, left off" in lines
    assert ["odd/one.docx", "errors", "5", "3", "100", "App"] in view.rows
    assert ["two.docx", "ok", "0", "0", "100", "(none named)"] in view.rows
