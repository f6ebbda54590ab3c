"""Part.tokens(): the tree of `zedivi tokens --json` as read-only views over a table of its own."""

import collections.abc
import gc
import json
import threading

import pytest
import zedivi
from conftest import CONTENT_TYPES, DOCUMENT, PACKAGE_RELS, write_package
from test_module import run_tool

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
KEYS = ["token", "tokenHex", "kind", "name", "value", "children"]


def package_of(tmp_path, xml):
    return write_package(tmp_path / "doc.docx", {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS,
                                                 "word/document.xml": xml})


def tool_tree(path):
    status, out, err = run_tool("tokens", "--json", str(path), "word/document.xml")
    assert status == 0, err
    return json.loads(out)


def tokens_of(path):
    with zedivi.open(path) as package:
        return package.part("word/document.xml").tokens()


# Each document (text, written as UTF-8 with a declaration saying so, or
# bytes as they are) as the tool reads it. The pool of values is kept in
# blocks of 1 MiB, so the last rows have values that lie across two of them
# and a value larger than one.
CASES = {
    "prefixes, known and unknown attributes, an unknown element": (
        '<w:document xmlns:w="{w}"><w:body><w:p w:rsidR="00AB" w:madeUp="x" xmlns:y="urn:y" y:val="1">'
        '<w:r><w:t xml:space="preserve">Hi "you"\t</w:t></w:r><x:foo xmlns:x="urn:example"><w:b/></x:foo>'
        "</w:p></w:body></w:document>".format(w=W)),
    "a default namespace, unprefixed attributes": (
        '<document xmlns="{w}"><body><p rsidR="1" rsidP="2"><r><t>x</t></r></p></body></document>'.format(w=W)),
    "the Strict namespace, read as its transitional twin": (
        '<w:document xmlns:w="http://purl.oclc.org/ooxml/wordprocessingml/main">'
        '<w:body><w:p w:rsidR="1"/></w:body></w:document>'),
    "no namespace at all": '<root a="1"><child b="2">text</child><child/></root>',
    "mixed text, references, CDATA, comments, non-ASCII": (
        '<w:document xmlns:w="{w}"><w:body>a &amp; &lt;b&gt; &#233;&#x1D11E;<![CDATA[<c/>]]><!-- x -->d'
        '<w:p>caf\u00e9 \u4e2d\u6587 \U0001d11e</w:p>   <w:p xml:space="preserve">  </w:p>'
        "line\r\nbreaks\n</w:body></w:document>".format(w=W)),
    "values kept as UTF-16 where it is shorter than UTF-8": (
        '<w:document xmlns:w="{w}"><w:body><w:p w:rsidR="\u4e2d\u6587"><w:r><w:t>\u4e2d\U0001d11e</w:t>'
        "<w:t>a\u4e2d</w:t></w:r></w:p></w:body></w:document>".format(w=W)),
    "windows-1252, a byte of which is three of UTF-8": (
        '<?xml version="1.0" encoding="windows-1252"?><w:document xmlns:w="{w}"><w:body><w:p w:rsidR="\x80\x80">'
        "<w:r><w:t>\x80</w:t><w:t>caf\xe9 \x80</w:t></w:r></w:p></w:body></w:document>".format(w=W).encode("latin-1")),
    "values across the pool's blocks": (
        '<w:document xmlns:w="{w}"><w:body>{paras}</w:body></w:document>'.format(
            w=W, paras="".join('<w:p w:rsidR="{}"><w:r><w:t>{}</w:t></w:r></w:p>'.format(
                "%08X" % i, ("\u00e9t\u00e9 %d " % i) * 40 if i % 2 else "\u4e2d\u6587" * (i % 300))
                for i in range(6000)))),
    # The text's length takes three bytes before it: the empty value after
    # it lies where the second block would begin.
    "an empty value where a block ends": (
        '<w:document xmlns:w="{w}"><w:body><w:p><w:r><w:t>{text}</w:t></w:r></w:p><w:p w:rsidR=""/>'
        "</w:body></w:document>".format(w=W, text="t" * ((1 << 20) - 4))),
    "a text larger than a block": (
        '<w:document xmlns:w="{w}"><w:body><w:p><w:r><w:t>{text}</w:t></w:r></w:p></w:body></w:document>'.format(
            w=W, text="\u20ac" * (1 << 20) + "end")),
}


@pytest.mark.parametrize("xml", CASES.values(), ids=CASES.keys())
def test_tree_equals_the_tools_json(tmp_path, xml):
    path = package_of(tmp_path, xml if isinstance(xml, bytes) else '<?xml version="1.0" encoding="UTF-8"?>' + xml)
    expected = tool_tree(path)
    tree = tokens_of(path)
    assert tree == expected and expected == tree and not tree != expected
    plain = tree.to_dict()
    assert type(plain) is dict and type(plain["children"]) is list
    # Same keys in the same order, same value types, same values.
    assert json.dumps(plain, ensure_ascii=False) == json.dumps(expected, ensure_ascii=False)


FIRST = CASES["prefixes, known and unknown attributes, an unknown element"]


def test_a_node_reads_as_a_mapping_and_children_as_a_sequence(tmp_path):
    path = package_of(tmp_path, FIRST)
    tree, expected = tokens_of(path), tool_tree(path)
    assert isinstance(tree, collections.abc.Mapping) and isinstance(tree, zedivi.TokenNode)
    assert list(tree) == KEYS and len(tree) == 6
    assert tree.keys() == expected.keys()
    assert list(tree.values())[:5] == list(expected.values())[:5]
    assert [k for k, _ in tree.items()] == KEYS
    assert dict(tree).keys() == expected.keys()
    assert "token" in tree and "tag" not in tree and 3 not in tree
    assert tree.get("tag", 7) == 7 and tree.get("kind") == "element"
    for key in ("tag", 3, None):
        with pytest.raises(KeyError):
            tree[key]
    assert (tree["token"], tree["tokenHex"], tree["kind"], tree["name"], tree["value"]) == (
        0x00010256, "0x00010256", "element", "document", "")

    p = tree["children"][0]["children"][0]
    rsid, r, foo = p["children"]
    assert (rsid["kind"], rsid["token"], rsid["name"], rsid["value"]) == ("attribute", 0x000102C5, "rsidR", "00AB")
    assert (foo["token"], foo["tokenHex"], foo["name"]) == (0, "0x00000000", None)
    text = r["children"][0]["children"][0]
    assert (text["kind"], text["token"], text["name"], text["value"]) == ("text", 0xFFFFFFFF, "#text", 'Hi "you"\t')
    for leaf in (rsid, text):
        assert not leaf["children"] and len(leaf["children"]) == 0 and list(leaf["children"]) == []

    children = p["children"]
    assert isinstance(children, collections.abc.Sequence) and isinstance(children, zedivi.TokenChildren)
    assert len(children) == 3 and children
    assert children[-1] == children[2] == foo and children[-3] == rsid
    assert children[0:2] == [rsid, r] and children[::-2] == [foo, rsid]
    assert list(reversed(children)) == [foo, r, rsid] and list(children) == [rsid, r, foo]
    assert children.index(foo) == 2 and children.count(r) == 1 and text not in children
    assert children == expected["children"][0]["children"][0]["children"]
    for index in (3, -4):
        with pytest.raises(IndexError):
            children[index]


def test_trees_that_differ_compare_unequal(tmp_path):
    path = package_of(tmp_path, FIRST)
    tree = tokens_of(path)

    def changed(change):
        expected = tool_tree(path)
        change(expected)
        return expected

    p = lambda d: d["children"][0]["children"][0]  # noqa: E731
    text = lambda d: p(d)["children"][1]["children"][0]["children"][0]  # noqa: E731
    for different in (
        changed(lambda d: text(d).update(value="Hi")),
        changed(lambda d: text(d).update(token=1)),
        changed(lambda d: p(d)["children"][2].update(name="foo")),
        changed(lambda d: text(d).pop("tokenHex")),
        changed(lambda d: text(d).update(extra=1)),
        changed(lambda d: text(d)["children"].append(dict(text(d)))),
        changed(lambda d: p(d)["children"].reverse()),
        changed(lambda d: p(d).update(children=tuple(p(d)["children"]))),
        changed(lambda d: d["children"].clear()),
    ):
        assert tree != different and different != tree
    assert tree != 5 and tree != [tree] and tree["children"] != (tree["children"][0],)
    assert tokens_of(path) == tree  # another table of the same tree
    for view in (tree, tree["children"]):
        with pytest.raises(TypeError):
            hash(view)
    with pytest.raises(TypeError):
        tree["value"] = "x"
    with pytest.raises(TypeError):
        tree["children"][0] = tree


def test_deep_trees_compare_and_convert_without_recursion(tmp_path):
    # Deeper than Python's recursion limit, within the reader's 2,048 levels.
    depth = 2000
    xml = "<w:p xmlns:w='{}'>".format(W) + "<w:r>" * depth + "deep" + "</w:r>" * depth + "</w:p>"
    tree = tokens_of(package_of(tmp_path, xml))
    plain = tree.to_dict()
    assert tree == plain
    node = plain
    for _ in range(depth):
        node = node["children"][0]
    assert node["children"][0]["value"] == "deep"
    node["children"][0]["value"] = "shallow"
    assert tree != plain


def test_the_tree_stays_usable_after_the_package_is_closed(tmp_path):
    xml = CASES["values across the pool's blocks"]
    path = package_of(tmp_path, xml)
    expected = tool_tree(path)
    package = zedivi.open(path)
    part = package.part("word/document.xml")
    tree = part.tokens()
    children = tree["children"][0]["children"]
    package.close()
    with pytest.raises(RuntimeError, match="closed"):
        part.tokens()
    del package, part
    gc.collect()
    assert tree == expected
    assert children[5999] == expected["children"][0]["children"][5999]


def test_threads_read_trees_of_namespaces_never_seen_while_others_open_packages(tmp_path):
    # Each paragraph has an attribute in a namespace of its own, which the
    # name registry has never seen: reading them on several threads at once
    # (the GIL let go while the XML is read) while another thread opens
    # packages gives every thread the tree one thread alone gives.
    parts = {"word/t{}.xml".format(i): '<w:document xmlns:w="{}"><w:body>{}</w:body></w:document>'.format(W, "".join(
        '<w:p xmlns:n="urn:t{}-{}" n:a="1" w:rsidR="2"><w:r><w:t>text</w:t></w:r></w:p>'.format(i, k)
        for k in range(400))) for i in range(60)}
    path = write_package(tmp_path / "many.docx", dict(
        {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": PACKAGE_RELS, "word/document.xml": DOCUMENT}, **parts))
    # The attributes of unknown namespaces are left out: every part has the
    # tree of the first, and the others' namespaces are first met on the
    # threads.
    with zedivi.open(path) as package:
        expected = package.part("word/t0.xml").tokens().to_dict()
    wrong, stop = [], threading.Event()

    def read(names):
        with zedivi.open(path) as package:
            for name in names:
                if package.part(name).tokens() != expected:
                    wrong.append(name)

    def open_packages():
        while not stop.is_set():
            zedivi.open(path).close()

    names = sorted(parts)[1:]
    readers = [threading.Thread(target=read, args=(names[i::4],)) for i in range(4)]
    opener = threading.Thread(target=open_packages)
    opener.start()
    for t in readers:
        t.start()
    for t in readers:
        t.join()
    stop.set()
    opener.join()
    assert wrong == []
