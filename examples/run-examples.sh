#!/bin/sh
# run-examples.sh BIN SAMPLE: runs every example built in BIN on the package
# SAMPLE and checks what each prints. Any failure stops with a line saying
# which example and why.
set -eu
bin=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "examples: $*" >&2; exit 1; }

run() {
    name=$1; shift
    status=0
    "$bin/$name" "$@" >"$work/$name.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { cat "$work/$name.out" >&2; fail "$name exited with status $status"; }
}

expect() {
    grep -qF -- "$2" "$work/$1.out" || { cat "$work/$1.out" >&2; fail "$1 did not print: $2"; }
}

run read_document "$sample" 2
[ "$(sed -n 1p "$work/read_document.out")" = "A zedivi sample" ] || fail "read_document: wrong first paragraph"
expect read_document "a link to example.com."

run start_stop
expect start_stop "stopped twice: 0 namespaces known"

run ownership "$sample"
expect ownership "the package's clone is empty"
expect ownership "the node's clone is the same node"

# Copies of the sample with one change each, for the examples that tell a
# damaged or unusual package from a good one.
python3 - "$sample" "$work" <<'PY'
import sys, zipfile
sample, work = sys.argv[1], sys.argv[2]
def copy(name, change=lambda entry, data: data, extra=None):
    with zipfile.ZipFile(sample) as src, zipfile.ZipFile(f"{work}/{name}", "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = change(info.filename, src.read(info))
            if data is not None:
                dst.writestr(info.filename, data)
        for entry, data in (extra or {}).items():
            dst.writestr(entry, data)
copy("bad-types.docx", lambda e, d: d[:40] if e == "[Content_Types].xml" else d)
copy("no-rels.docx", lambda e, d: None if e == "_rels/.rels" else d)
copy("extra-entry.docx", extra={"notes/extra.xml": b"<notes/>"})
PY
printf 'plain text' >"$work/not-a-zip.docx"

run open_package "$sample" "$work/missing.docx" "$work/not-a-zip.docx" "$work/bad-types.docx" \
    "$work/no-rels.docx" "$work"
expect open_package "$sample: opened, 3 package relationships"
expect open_package "missing.docx: cannot be opened (no such file)"
expect open_package "not-a-zip.docx: cannot be opened (not a zip archive)"
expect open_package "bad-types.docx: cannot be opened (malformed XML in [Content_Types].xml at 1:"
expect open_package "no-rels.docx: cannot be opened (missing entry _rels/.rels)"
expect open_package "$work: cannot be opened (not a regular file)"

run relationships "$sample"
expect relationships "the main document has styles"
expect relationships "part word/document.xml"
expect relationships "6 parts reached"
expect relationships "9 entries, 0 unreferenced"
run relationships "$work/extra-entry.docx"
expect relationships "unreferenced notes/extra.xml (8 bytes)"

run part_data "$sample"
expect part_data "stream: "
expect part_data "storage: not a compound file"

run tokens
expect tokens "jc 0x"
expect tokens "= \"Hello\""

# A Strict copy of the sample: the same parts with the Strict relationship
# types and WordprocessingML namespace.
python3 - "$sample" "$work/strict.docx" <<'PY'
import sys, zipfile
swaps = [(b"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          b"http://purl.oclc.org/ooxml/officeDocument/relationships"),
         (b"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
          b"http://purl.oclc.org/ooxml/wordprocessingml/main")]
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as dst:
    for info in src.infolist():
        data = src.read(info)
        if info.filename.endswith((".xml", ".rels")):
            for old, new in swaps:
                data = data.replace(old, new)
        dst.writestr(info.filename, data)
PY
run strict "$sample"
expect strict "Transitional document: word/document.xml (type code 9)"
expect strict "elements with tokens: 45 of 45 as written"
run strict "$work/strict.docx"
# With the opt-in the Strict type has the Transitional code, and the Strict
# WordprocessingML names have tokens only through their Transitional twin
# (the drawing elements keep their Transitional namespaces in this copy).
expect strict "Strict document: word/document.xml (type code 9)"
expect strict "elements with tokens: 21 of 45 as written, 45 of 45 through TransitionalNamespace"

run threads "$sample" 4
expect threads "all the same"

run part_pool "$sample" 4
expect part_pool "6 parts, "
expect part_pool "read on 4 threads: the same as one reader"

run conformance "$sample"
expect conformance "0 findings, 0 errors"
run conformance "$work/extra-entry.docx"
expect conformance "warning unreferenced-entry: /notes/extra.xml: "
expect conformance "1 findings, 0 errors"

echo "examples: all passed"
