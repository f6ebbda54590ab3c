#!/usr/bin/env python3
"""Writes the generated packages of the side-by-side benchmark.

    make_package.py PARTS OUTPUT
    make_package.py sheet OUTPUT     one workbook with one sheet of some 100 MB
    make_package.py deck OUTPUT      a presentation of 500 slides, one picture each

A package of PARTS parts, every one reachable through relationships:
word/document.xml links to section parts, each section to up to 99 leaves,
half of them XML and half binary (a quarter of all leaves stored, the rest
deflated), about 20 kB each on average, so 10,000 parts come to some 200 MB
unpacked. Content is derived from a fixed seed: the same PARTS always gives
the same bytes.
"""

import random
import sys
import zipfile

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
LEAVES_PER_SECTION = 99
SMALL_VALUES = bytes(b % 23 for b in range(256))

WORDS = ("report quarter figure table revenue region north south east west total margin growth "
         "customer product service delivery schedule review summary appendix chapter section").split()


def rels_xml(targets):
    rows = "".join(
        f'<Relationship Id="rId{i + 1}" Type="{REL}{kind}" Target="{target}"/>'
        for i, (kind, target) in enumerate(targets))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            f'<Relationships xmlns="{PKG_RELS}">{rows}</Relationships>').encode()


def content_types_xml():
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="bin" ContentType="application/octet-stream"/>'
            '</Types>').encode()


def xml_part(rnd, size):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<w:body xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">']
    length = len(out[0])
    while length < size:
        words = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(4, 14)))
        p = (f'<w:p w:rsidR="{rnd.getrandbits(32):08X}"><w:r><w:rPr><w:sz w:val="{rnd.randint(16, 32)}"/>'
             f'</w:rPr><w:t xml:space="preserve">{words} {rnd.randint(0, 99999)}</w:t></w:r></w:p>')
        out.append(p)
        length += len(p)
    out.append("</w:body>")
    return "".join(out).encode()


def leaf_size(rnd):
    # Mostly small, some large: mean about 20 kB.
    return min(int(rnd.expovariate(1 / 19000)) + 600, 400000)


def write_package(parts, path):
    rnd = random.Random(parts * 7919 + 13)
    leaves = max(parts - 1, 0)
    sections = (leaves + LEAVES_PER_SECTION) // (LEAVES_PER_SECTION + 1)
    leaves -= sections
    deflated = zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(path, "w", compression=deflated, compresslevel=6) as z:
        z.writestr("[Content_Types].xml", content_types_xml())
        z.writestr("_rels/.rels", rels_xml([("officeDocument", "word/document.xml")]))
        z.writestr("word/document.xml", xml_part(rnd, 4000))
        z.writestr("word/_rels/document.xml.rels",
                   rels_xml([("subDocument", f"sections/section{s}.xml") for s in range(sections)]))
        leaf = 0
        for s in range(sections):
            count = min(LEAVES_PER_SECTION, leaves - leaf)
            targets = []
            names = []
            for _ in range(count):
                if leaf % 2 == 0:
                    names.append((f"word/parts/part{leaf}.xml", "xml"))
                    targets.append(("customXml", f"../parts/part{leaf}.xml"))
                else:
                    names.append((f"word/media/part{leaf}.bin", "bin"))
                    targets.append(("oleObject", f"../media/part{leaf}.bin"))
                leaf += 1
            z.writestr(f"word/sections/section{s}.xml", xml_part(rnd, 3000))
            z.writestr(f"word/sections/_rels/section{s}.xml.rels", rels_xml(targets))
            for name, kind in names:
                size = leaf_size(rnd)
                if kind == "xml":
                    z.writestr(name, xml_part(rnd, size))
                elif rnd.random() < 0.5:
                    # Already compressed, like a picture: stored as it is.
                    z.writestr(name, rnd.randbytes(size), compress_type=zipfile.ZIP_STORED)
                else:
                    # Tables of small numbers, like an embedded workbook's
                    # binary records: deflate halves them.
                    z.writestr(name, rnd.randbytes(size).translate(SMALL_VALUES))


def shape_types(overrides, defaults=()):
    rows = "".join(f'<Default Extension="{e}" ContentType="{t}"/>' for e, t in defaults)
    rows += "".join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'{rows}</Types>').encode()


def write_sheet(path, target=100_000_000):
    """One large worksheet: rows of numbers and inline strings, inflate-bound."""
    rnd = random.Random(4711)
    ml = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml", shape_types([("/xl/workbook.xml", ml + "sheet.main+xml"),
                                                        ("/xl/worksheets/sheet1.xml", ml + "worksheet+xml")]))
        z.writestr("_rels/.rels", rels_xml([("officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
                   '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                   f'xmlns:r="{REL[:-1]}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", rels_xml([("worksheet", "worksheets/sheet1.xml")]))
        rows = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
                '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
        size, r = len(rows[0]), 0
        while size < target:
            r += 1
            cells = "".join(f'<c r="{c}{r}"><v>{rnd.randint(0, 10**6)}</v></c>' for c in "ABCDEF")
            cells += f'<c r="G{r}" t="inlineStr"><is><t>{rnd.choice(WORDS)} {rnd.choice(WORDS)}</t></is></c>'
            row = f'<row r="{r}">{cells}</row>'
            rows.append(row)
            size += len(row)
        rows.append("</sheetData></worksheet>")
        z.writestr("xl/worksheets/sheet1.xml", "".join(rows))


def write_deck(path, slides=500):
    """A deck: slides of a few kB of XML, each with one picture (stored)."""
    rnd = random.Random(1729)
    ml = "application/vnd.openxmlformats-officedocument.presentationml."
    overrides = [("/ppt/presentation.xml", ml + "presentation.main+xml")]
    overrides += [(f"/ppt/slides/slide{i}.xml", ml + "slide+xml") for i in range(1, slides + 1)]
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml", shape_types(overrides, [("png", "image/png")]))
        z.writestr("_rels/.rels", rels_xml([("officeDocument", "ppt/presentation.xml")]))
        z.writestr("ppt/presentation.xml", xml_part(rnd, 2000))
        z.writestr("ppt/_rels/presentation.xml.rels",
                   rels_xml([("slide", f"slides/slide{i}.xml") for i in range(1, slides + 1)]))
        for i in range(1, slides + 1):
            z.writestr(f"ppt/slides/slide{i}.xml", xml_part(rnd, rnd.randint(3000, 12000)))
            z.writestr(f"ppt/slides/_rels/slide{i}.xml.rels", rels_xml([("image", f"../media/image{i}.png")]))
            picture = rnd.randbytes(min(int(rnd.expovariate(1 / 150000)) + 8000, 2_000_000))
            z.writestr(f"ppt/media/image{i}.png", picture, compress_type=zipfile.ZIP_STORED)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_package.py PARTS|sheet|deck OUTPUT")
    if sys.argv[1] == "sheet":
        write_sheet(sys.argv[2])
    elif sys.argv[1] == "deck":
        write_deck(sys.argv[2])
    else:
        write_package(int(sys.argv[1]), sys.argv[2])


if __name__ == "__main__":
    main()
