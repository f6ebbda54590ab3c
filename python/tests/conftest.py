import os
import pathlib
import zipfile

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZEDIVI_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLE = SOURCE_DIR / "samples" / "sample.docx"
CORPUS = SOURCE_DIR.parent / "shared" / "corpus"

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    "</Types>"
)
PACKAGE_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="word/document.xml"/>'
    "</Relationships>"
)
DOCUMENT = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
    '<w:body><w:p><w:r><w:t xml:space="preserve">Hello</w:t></w:r></w:p></w:body></w:document>'
)


def write_package(path, entries):
    """Writes a zip of entries (name: str, bytes, or an iterable of bytes written piece by piece, for
    entries too large to hold), deflated."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            if isinstance(data, (str, bytes)):
                z.writestr(name, data)
                continue
            with z.open(name, "w") as entry:
                for piece in data:
                    entry.write(piece)
    return path


def repeated(head, body, count, tail):
    """The pieces of head + body * count + tail as bytes, without holding the whole."""
    yield head.encode()
    block = (body * 65536).encode()
    for _ in range(count // 65536):
        yield block
    yield (body * (count % 65536)).encode()
    yield tail.encode()


@pytest.fixture
def minimal_docx(tmp_path):
    return write_package(
        tmp_path / "minimal.docx",
        {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS, "word/document.xml": DOCUMENT},
    )


FINDING_MEMBERS = ["id", "requirement", "severity", "part", "message"]


def report_data(path):
    """The data a scan report page embeds: its run (the counts), the table's columns
    (files) and the records put together again from its columns, as the page does."""
    import json
    import re

    html = pathlib.Path(path).read_text(encoding="utf-8")

    def embedded(name):
        found = re.search(r'<script type="application/json" id="{}">(.*?)</script>'.format(name), html, re.S)
        assert found, "the page has no " + name
        return json.loads(found.group(1))

    files, details = embedded("scan-files"), embedded("scan-details")
    texts = details["texts"]
    records = []
    for i, name in enumerate(files["name"]):
        r = {"path": files["folders"][files["folder"][i]] + name}
        for member in ("parts", "bytes"):
            if files[member][i] is not None:
                r[member] = files[member][i]
        for member in ("opened", "strict", "relationships", "missing", "unreferenced", "findingsLeftOff", "ms"):
            if details[member][i] is not None:
                r[member] = details[member][i]
        if details["error"][i] is not None:
            r["error"] = texts[details["error"][i]]
        if details["producer"][i] is not None:
            application, version = details["makers"][details["producer"][i]]
            r["producer"] = {"application": application, "appVersion": version}
        numbers = details["findings"][i]
        if numbers is not None:
            r["findings"] = []
            for k in range(0, len(numbers), 6):
                f = {m: texts[n] for m, n in zip(FINDING_MEMBERS, numbers[k:k + 5]) if n >= 0}
                f.update(numbers[k + 5] or {})
                r["findings"].append(f)
        r.update(details["more"].get(str(i), {}))
        records.append(r)
    return dict(run=embedded("scan-run"), files=files, records=records)
