// Archives from real producers and hostile ones, each a row: what the
// listing gives (names, or the reason it refuses) and what extraction gives
// (the bytes, or the reason it refuses). The archives are built here: with
// Python's zipfile, with 7-Zip, or byte by byte where no tool writes them.

#include "ZipCalls.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace zedivi_test;
using zip_fixture::BuildZip;
using zip_fixture::Deflated;
using zip_fixture::RawEntry;
using zip_fixture::Stored;
using zip_fixture::UnicodePathField;

namespace {

// In a row it means the archive lists normally. In a probe it means extraction succeeds, and
// CheckRow then expects the row's own listing detail.
constexpr ArchiveDetail kNone = ArchiveDetail::Ok;

// Reads four bytes, lowest first: 50 4B 01 02 gives 0x02014B50. The casts through unsigned char
// keep bytes from 0x80 up from being sign-extended into the higher ones. The caller must make sure
// that at + 3 lies inside the string.
std::uint32_t Get32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Overwrites two bytes in place, low byte first, so the length of the archive and the offsets in
// it stay as they were.
void Set16(std::string& s, std::size_t at, std::uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Writes the low half first: 300,000,000 is 0x11E1A300, stored as 00 A3 E1 11.
void Set32(std::string& s, std::size_t at, std::uint32_t v)
{
    Set16(s, at, v & 0xFFFF);
    Set16(s, at + 2, v >> 16);
}

// Where the central directory starts, from an end record without comment.
std::size_t DirectoryOffset(const std::string& zip)
{
    // An end record without comment is 22 bytes long and holds the directory's offset at byte 16.
    // That offset counts from the start of the archive, so it is a position in the file only when
    // nothing stands in front of the archive.
    return Get32(zip, zip.size() - 22 + 16);
}

std::string Repeated(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Runs a Python script with the output path as its argument; the script
// writes the archive.
std::string PythonArchive(const TempDir& dir, const std::string& name, const std::string& script)
{
    const std::string path = dir.File(name);
    const std::string scriptPath = dir.File(name + ".py");
    // Each script gets the imports and the variable out, so the rows' scripts only have to write
    // their archive to out.
    WriteFile(scriptPath, "import sys, zipfile, io\nout = sys.argv[1]\n" + script);
    // The single quotes protect spaces in the paths; a path that itself holds a single quote would
    // break the command.
    const std::string command = "python3 '" + scriptPath + "' '" + path + "'";
    // A failing script is reported with its text, but the path is still returned, so the checks
    // that follow fail on the same row too.
    EXPECT_EQ(std::system(command.c_str()), 0) << script;
    return path;
}

// kDocument and kStyles must stay equal to the data in kThreeEntries, because rows compare what
// comes out of the Python archives with them. They are 37 x 300 = 11,100 and 10 x 80 = 800 bytes
// long.
const std::string kDocument = Repeated("<w:p><w:r><w:t>text</w:t></w:r></w:p>", 300);
const std::string kStyles = Repeated("<w:style/>", 80);

// Three entries as Python writes them; `stream` writes to a pipe-like
// stream, so every entry gets a data descriptor.
const char* const kThreeEntries = R"(
entries = [("[Content_Types].xml", b"<Types/>", zipfile.ZIP_STORED),
           ("word/document.xml", b"<w:p><w:r><w:t>text</w:t></w:r></w:p>" * 300, zipfile.ZIP_DEFLATED),
           ("word/styles.xml", b"<w:style/>" * 80, zipfile.ZIP_DEFLATED)]
)";

// The defaults let a row write only what matters: pattern and bytes for a success, a detail as
// third argument for a refusal, and a password as fourth when the callback is to answer.
struct Probe {
    Probe(std::string pattern_, std::string bytes_, ArchiveDetail detail_ = kNone, std::string password_ = {})
        : pattern(std::move(pattern_))
        , bytes(std::move(bytes_))
        , detail(detail_)
        , password(std::move(password_))
    {
    }
    // A wildcard pattern, not a plain name. Brackets and backslashes meant literally need a
    // backslash in front, or [Content_Types] would be taken as a set that matches one character.
    std::string pattern;
    std::string bytes;    // what comes out when detail is kNone
    ArchiveDetail detail = kNone; // the reason extraction refuses
    std::string password; // empty: no password callback
};

// One archive and what is expected of it. Rows() only stores make; CheckRow runs it later in a
// folder of its own, so a lambda must capture by value whatever it uses from Rows(), whose locals
// are gone by then.
struct Row {
    std::string what;
    std::function<std::string(const TempDir&)> make; // returns the path
    ArchiveDetail listing;                           // kNone, ArchiveDetail::Recovered or the refusal
    // In the order of the archive, with duplicates kept; empty when the listing is refused.
    std::vector<std::string> names;
    std::vector<Probe> probes;
    std::vector<std::uint64_t> sizes = {}; // when given, the listed sizes
};

std::string Written(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    return path;
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;

    rows.push_back({"data before the archive (a self-extractor's stub)",
                    [](const TempDir& dir) {
                        // The archive is complete before the stub goes in front, so the offsets in
                        // its records fall short by 1,017 bytes: 17 of script and 1,000 of NUL.
                        // The reader has to work out that shift to find the entries.
                        const std::string zip = BuildZip({Stored("a.txt", "alpha"), Deflated("dir/b.xml", kStyles)});
                        return Written(dir, "sfx.zip", "#!/bin/sh\nexit 0\n" + std::string(1000, '\0') + zip);
                    },
                    kNone,
                    {"a.txt", "dir/b.xml"},
                    {{"a.txt", "alpha"}, {"dir/b.xml", kStyles}}});

    rows.push_back({"data before an archive written by Python",
                    [](const TempDir& dir) {
                        // Python writes into a buffer first, which keeps its offsets relative to
                        // the archive. The 4,096 bytes put in front (2 + 4,094) then shift the
                        // whole of it. Opening out directly would leave no wrong offsets to test.
                        const std::string path = PythonArchive(dir, "py.zip", std::string(kThreeEntries) + R"(
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    for name, data, method in entries:
        z.writestr(name, data, compress_type=method)
open(out, "wb").write(b"MZ" + b"\x90" * 4094 + buf.getvalue())
)");
                        return path;
                    },
                    kNone,
                    {"[Content_Types].xml", "word/document.xml", "word/styles.xml"},
                    {{"word/document.xml", kDocument}, {"\\[Content_Types\\].xml", "<Types/>"}}});

    rows.push_back({"data descriptors after every entry, directory intact (a writer to a pipe)",
                    [](const TempDir& dir) {
                        // Pipe offers no seek or tell, so zipfile cannot go back to fill in sizes
                        // and CRCs in the local header and writes them behind the data instead.
                        // The directory comes last and holds the right values, which is why this
                        // archive counts as sound and not as recovered.
                        return PythonArchive(dir, "piped.zip", std::string(kThreeEntries) + R"(
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, "w") as z:
    for name, data, method in entries:
        z.writestr(name, data, compress_type=method)
open(out, "wb").write(bytes(pipe.data))
)");
                    },
                    kNone,
                    {"[Content_Types].xml", "word/document.xml", "word/styles.xml"},
                    {{"word/document.xml", kDocument}, {"word/styles.xml", kStyles}}});

    rows.push_back({"end record that counts more entries than the directory holds",
                    [](const TempDir& dir) {
                        std::string zip = BuildZip({Stored("a.txt", "alpha"), Deflated("b.xml", kStyles)});
                        // Bytes 8 and 10 of the end record are the entry counts for this disk and
                        // for the whole archive. Both are set to 7 although two entries exist, so
                        // the reader must go by the records it finds and not by the count.
                        Set16(zip, zip.size() - 22 + 8, 7);
                        Set16(zip, zip.size() - 22 + 10, 7);
                        return Written(dir, "count.zip", zip);
                    },
                    kNone,
                    {"a.txt", "b.xml"},
                    {{"a.txt", "alpha"}, {"b.xml", kStyles}}});

    rows.push_back({"name flagged UTF-8 that is not",
                    [](const TempDir& dir) {
                        // The byte FF cannot occur in UTF-8, yet flag 0x0800 declares the name to
                        // be UTF-8. The entry has to stay reachable under the name it is listed
                        // by, and its neighbour must not suffer.
                        RawEntry e = Stored("bad\xff.txt", "bytes");
                        e.flags = 0x0800;
                        return Written(dir, "utf8flag.zip", BuildZip({e, Stored("ok.txt", "fine")}));
                    },
                    kNone,
                    {"bad\xc2\xa0.txt", "ok.txt"}, // read as CP437, where 0xFF is U+00A0
                    {{"bad\xc2\xa0.txt", "bytes"}, {"ok.txt", "fine"}}});

    rows.push_back({"names without the UTF-8 flag are CP437",
                    [](const TempDir& dir) {
                        // In CP437, 82 is é and 8A is è, which list as C3 A9 and C3 A8. The last
                        // probe asks with the raw bytes and finds nothing: only the converted name
                        // counts.
                        return Written(dir, "cp437.zip",
                                       BuildZip({Stored("notes/r\x82sum\x82.txt", "cv"), Stored("\x82.txt", "acute"),
                                                 Stored("\x8a.txt", "grave")}));
                    },
                    kNone,
                    {"notes/r\xc3\xa9sum\xc3\xa9.txt", "\xc3\xa9.txt", "\xc3\xa8.txt"},
                    {{"notes/r\xc3\xa9sum\xc3\xa9.txt", "cv"}, {"\xc3\xa9.txt", "acute"}, {"\xc3\xa8.txt", "grave"},
                     {"notes/r\x82sum\x82.txt", "", ArchiveDetail::NoSuchEntry}}});

    rows.push_back({"names without the UTF-8 flag that are valid UTF-8 are UTF-8, others CP437",
                    [](const TempDir& dir) {
                        // No flag is set on these names, so the bytes decide. C3 A9 and C3 A0 are
                        // valid UTF-8 sequences and are kept, while a lone 82 is a continuation
                        // byte without a start and is read as CP437 é.
                        return Written(dir, "guess.zip",
                                       BuildZip({Stored("word/media/d\xc3\xa9j\xc3\xa0.png", "png"),
                                                 Stored("caf\x82.txt", "cp437"), Stored("plain.txt", "ascii")}));
                    },
                    kNone,
                    {"word/media/d\xc3\xa9j\xc3\xa0.png", "caf\xc3\xa9.txt", "plain.txt"},
                    {{"word/media/d\xc3\xa9j\xc3\xa0.png", "png"},
                     {"word/media/d*.png", "png"},
                     {"caf\xc3\xa9.txt", "cp437"},
                     {"word/media/d\xe2\x94\x9c\xc2\xae", "", ArchiveDetail::NoSuchEntry}}});

    rows.push_back({"a NUL byte in a name lists as U+FFFD, under which the entry extracts",
                    [](const TempDir& dir) {
                        // The length is given because a string built from the bare literal would
                        // end at the NUL: 6 + 1 + 5 = 12 bytes. The second entry bears the name
                        // that a reader stopping at the NUL would see for the first, and the
                        // probes check that the two stay apart.
                        return Written(dir, "nul.zip",
                                       BuildZip({Stored(std::string("secret\0.docx", 12), "hidden"),
                                                 Stored("secret", "other")}));
                    },
                    kNone,
                    {"secret\xef\xbf\xbd.docx", "secret"},
                    {{"secret\xef\xbf\xbd.docx", "hidden"}, {"secret", "other"}}});

    rows.push_back({"two entries that list under one name: exact and wildcard find the first",
                    [](const TempDir& dir) {
                        // Flagged UTF-8, C3 A9 is é; in the unflagged second name 82 is é by
                        // CP437. Different bytes thus give one listed name twice, and a lookup by
                        // that name has to settle on the first entry.
                        RawEntry utf8 = Stored("r\xc3\xa9sum\xc3\xa9.txt", "first");
                        utf8.flags = 0x0800;
                        return Written(dir, "shadow.zip", BuildZip({utf8, Stored("r\x82sum\x82.txt", "second")}));
                    },
                    kNone,
                    {"r\xc3\xa9sum\xc3\xa9.txt", "r\xc3\xa9sum\xc3\xa9.txt"},
                    {{"r\xc3\xa9sum\xc3\xa9.txt", "first"}, {"r*sum*.txt", "first"}}});

    rows.push_back({"both separators: each entry by its own name, \"\\\" found under \"/\" only without it",
                    [](const TempDir& dir) {
                        // With a\b.txt and a/b.txt both present, a/b.txt must give "forward".
                        // xl\styles.xml has no twin with a slash, so asking for xl/styles.xml
                        // finds it. Four backslashes in a probe are two in the pattern, which
                        // stand for one in the name.
                        return Written(dir, "seps.zip",
                                       BuildZip({Stored("a\\b.txt", "back"), Stored("a/b.txt", "forward"),
                                                 Stored("xl\\styles.xml", "styles"), Stored("a\\", "")}));
                    },
                    kNone,
                    {"a\\b.txt", "a/b.txt", "xl\\styles.xml", "a\\"},
                    {{"a/b.txt", "forward"},
                     {"a\\\\b.txt", "back"},
                     {"xl/styles.xml", "styles"},
                     {"xl\\\\styles.xml", "styles"},
                     {"a\\\\", ""}}});

    rows.push_back({"zip64 sizes are listed whole; extraction refuses what the buffer cannot hold",
                    [](const TempDir& dir) {
                        // Only the declared size is raised; the data remains 100,000 zero bytes.
                        // The size is beyond the 4,294,967,295 that 32 bits can hold, and cut to
                        // 32 bits it would list as 536,870,912, which the row's sizes would catch.
                        RawEntry big = Deflated("big.bin", std::string(100000, '\0'));
                        big.size = 4831838208ull; // 4.5 GiB
                        return Written(dir, "zip64.zip", BuildZip({Stored("small.txt", "s"), big}));
                    },
                    kNone,
                    {"small.txt", "big.bin"},
                    {{"small.txt", "s"}, {"big.bin", "", ArchiveDetail::EntryTooLarge}},
                    {1, 4831838208ull}});

    rows.push_back({"overlapping entries (a zip bomb's trick) are refused",
                    [](const TempDir& dir) {
                        std::vector<RawEntry> entries {Deflated("a.xml", std::string(1 << 20, 'a'))};
                        // Each copy keeps the data and sizes of the first entry but has its own
                        // name. With sharesHeaderOf at 0 the records lead to the same local
                        // header, so one compressed megabyte would come out four times. The
                        // listing is refused as well, not just the extraction.
                        for (const char* name : {"b.xml", "c.xml", "d.xml"}) {
                            RawEntry e = entries[0];
                            e.name = name;
                            e.sharesHeaderOf = 0;
                            entries.push_back(e);
                        }
                        return Written(dir, "overlap.zip", BuildZip(entries));
                    },
                    ArchiveDetail::OverlappingEntries,
                    {},
                    {{"a.xml", "", ArchiveDetail::OverlappingEntries}}});

    // A local header that disagrees with its record on anything but the
    // name makes that entry unreadable and leaves the rest readable, as
    // unzip -t reads them; a data descriptor explains zero sizes and CRC.
    struct LocalChange {
        const char* what;
        std::function<void(std::string&)> change; // on the bytes of the first local header
        ArchiveDetail detail;
    };
    // The first local header starts at byte 0 of the archive, so these offsets are those of the
    // header itself: signature 0, flags 6, method 8, CRC 14, compressed size 18, size 22. XOR with
    // 1 makes the CRC differ whatever it was. The directory is left alone, so the two sides
    // disagree on just the field named.
    const LocalChange localChanges[] = {
        {"its method", [](std::string& zip) { Set16(zip, 8, 0); }, ArchiveDetail::HeaderMismatch},
        {"its compressed size", [](std::string& zip) { Set32(zip, 18, 7); }, ArchiveDetail::HeaderMismatch},
        {"its size", [](std::string& zip) { Set32(zip, 22, 5); }, ArchiveDetail::HeaderMismatch},
        {"its CRC", [](std::string& zip) { Set32(zip, 14, Get32(zip, 14) ^ 1); }, ArchiveDetail::HeaderMismatch},
        {"its encryption flag", [](std::string& zip) { Set16(zip, 6, 1); }, ArchiveDetail::HeaderMismatch},
        {"its signature (no local header there)", [](std::string& zip) { Set32(zip, 0, 0x12345678); },
         ArchiveDetail::HeaderMismatch},
        {"zero sizes and CRC under a data descriptor flag",
         [](std::string& zip) {
             // Flag bit 3 says that the sizes and the CRC follow the data, so zeros in the local
             // header do not contradict the record, which keeps the real values. This is the one
             // change in the table that must still extract.
             Set16(zip, 6, 0x0008);
             Set32(zip, 14, 0);
             Set32(zip, 18, 0);
             Set32(zip, 22, 0);
         },
         kNone},
    };
    for (const LocalChange& c : localChanges) {
        // c is copied into the lambda because localChanges no longer exists when CheckRow calls
        // make.
        rows.push_back({c.what,
                        [c](const TempDir& dir) {
                            RawEntry first = Deflated("word/media/a.xml", kStyles);
                            // The flag is set before the archive is built so that the record
                            // carries it too. Header and record then agree on it, and the zeros
                            // are the only difference left.
                            if (c.detail == kNone)
                                first.flags = 0x0008;
                            std::string zip = BuildZip({first, Stored("b.txt", "beta"), Deflated("c.xml", kDocument)});
                            // The change is made on the finished bytes; made on the RawEntry it
                            // would reach the directory record as well, and nothing would
                            // disagree.
                            c.change(zip);
                            return Written(dir, "local.zip", zip);
                        },
                        kNone,
                        {"word/media/a.xml", "b.txt", "c.xml"},
                        {{"word/media/a.xml", c.detail == kNone ? kStyles : "", c.detail},
                         {"b.txt", "beta"},
                         {"c.xml", kDocument}}});
    }

    rows.push_back({"local header naming another entry than its record",
                    [](const TempDir& dir) {
                        // The directory says word/document.xml, the local header word/evil.xml, so
                        // two readers could see two different files. Unlike the mismatches above,
                        // this refuses the whole archive and leaves nothing listed.
                        RawEntry e = Stored("word/document.xml", "real");
                        e.localName = "word/evil.xml";
                        return Written(dir, "localname.zip", BuildZip({e}));
                    },
                    ArchiveDetail::NameConfusion,
                    {},
                    {{"word/document.xml", "", ArchiveDetail::NameConfusion}}});

    rows.push_back({"Unicode Path field renaming a plain ASCII name is a spoof",
                    [](const TempDir& dir) {
                        // The field is built from the entry's real name, so its checksum fits and
                        // it cannot be dismissed as outdated. A plain ASCII name needs no second
                        // spelling, though, and the one given here is also the name of the other
                        // entry.
                        RawEntry spoof = Stored("word/document.xml", "shown to some readers");
                        spoof.extra = UnicodePathField("word/document.xml", "word/other.xml");
                        return Written(dir, "spoof.zip", BuildZip({spoof, Stored("word/other.xml", "to others")}));
                    },
                    ArchiveDetail::NameConfusion,
                    {},
                    {{"word/other.xml", "", ArchiveDetail::NameConfusion}}});

    rows.push_back({"honest Unicode Path field names the entry",
                    [](const TempDir& dir) {
                        // CP437 alone would make this name end in é; the field says è, so the
                        // listed name shows that the field won.
                        RawEntry e = Stored("caf\x82.txt", "accented");
                        e.extra = UnicodePathField("caf\x82.txt", "caf\xc3\xa8.txt");
                        // This field was made for other bytes, so its checksum does not fit the
                        // name and it is ignored. The name falls back to CP437, where 8B is ï.
                        RawEntry stale = Stored("na\x8bve.txt", "stale field");
                        stale.extra = UnicodePathField("other bytes", "wrong.txt");
                        return Written(dir, "unicode.zip", BuildZip({e, stale}));
                    },
                    kNone,
                    {"caf\xc3\xa8.txt", "na\xc3\xafve.txt"},
                    {{"caf\xc3\xa8.txt", "accented"}, {"na\xc3\xafve.txt", "stale field"}}});

    rows.push_back({"no central directory: recovered from local headers",
                    [](const TempDir& dir) {
                        const std::string zip = BuildZip({Stored("[Content_Types].xml", "<Types/>"),
                                                          Deflated("word/document.xml", kDocument),
                                                          Deflated("word/styles.xml", kStyles)});
                        // Cutting at the directory removes it and the end record, while the local
                        // headers and the data stay whole, so recovery can bring back all three
                        // entries.
                        return Written(dir, "nodir.zip", zip.substr(0, DirectoryOffset(zip)));
                    },
                    ArchiveDetail::Recovered,
                    {"[Content_Types].xml", "word/document.xml", "word/styles.xml"},
                    {{"word/document.xml", kDocument}, {"word/styles.xml", kStyles}}});

    rows.push_back({"no central directory, entries with data descriptors (the last ends the file)",
                    [](const TempDir& dir) {
                        // The script finds the last end record, takes the directory's offset from
                        // its byte 16 and keeps only what lies before. The sizes then stand
                        // nowhere but behind each entry's data, and the last descriptor has no
                        // further signature after it to mark its end.
                        const std::string path = PythonArchive(dir, "stream.zip", std::string(kThreeEntries) + R"(
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, "w") as z:
    for name, data, method in entries:
        z.writestr(name, data, compress_type=method)
data = bytes(pipe.data)
end = data.rfind(b"PK\x05\x06")
start = int.from_bytes(data[end + 16:end + 20], "little")
open(out, "wb").write(data[:start])
)");
                        return path;
                    },
                    ArchiveDetail::Recovered,
                    {"[Content_Types].xml", "word/document.xml", "word/styles.xml"},
                    {{"word/styles.xml", kStyles}, {"\\[Content_Types\\].xml", "<Types/>"}}});

    rows.push_back({"truncated download: directory and last entry cut off",
                    [](const TempDir& dir) {
                        const std::string zip = BuildZip({Stored("[Content_Types].xml", "<Types/>"),
                                                          Deflated("word/document.xml", kDocument),
                                                          Deflated("word/styles.xml", kStyles)});
                        // Without a directory, an entry counts only if its data is complete. The
                        // last one lacks 10 bytes, so it is not listed, and asking for it gives
                        // NoSuchEntry and not DamagedData.
                        const std::size_t cut = DirectoryOffset(zip) - 10; // inside the last entry's data
                        return Written(dir, "cut.zip", zip.substr(0, cut));
                    },
                    ArchiveDetail::Recovered,
                    {"[Content_Types].xml", "word/document.xml"},
                    {{"word/document.xml", kDocument}, {"word/styles.xml", "", ArchiveDetail::NoSuchEntry}}});

    rows.push_back({"bzip2 entry declaring 300,000,000 bytes is refused before any allocation",
                    [](const TempDir& dir) {
                        const std::string path = PythonArchive(dir, "bomb.zip", R"(
with zipfile.ZipFile(out, "w", zipfile.ZIP_BZIP2) as z:
    z.writestr("zeros.bin", b"\0" * 1000000)
)");
                        std::string zip = ReadFile(path);
                        // The size stands in two places: byte 22 of the local header and byte 24
                        // of the directory record. Both must be changed alike, or the entry would
                        // be refused as HeaderMismatch before its size is judged. The data really
                        // holds 1,000,000 zero bytes.
                        Set32(zip, 22, 300000000);
                        Set32(zip, DirectoryOffset(zip) + 24, 300000000);
                        WriteFile(path, zip);
                        return path;
                    },
                    kNone,
                    {"zeros.bin"},
                    {{"zeros.bin", "", ArchiveDetail::EntryTooLarge}}});

    rows.push_back({"bzip2 entry that inflates beyond its declared size stops at it",
                    [](const TempDir& dir) {
                        const std::string path = PythonArchive(dir, "liar.zip", R"(
with zipfile.ZipFile(out, "w", zipfile.ZIP_BZIP2) as z:
    z.writestr("zeros.bin", b"\0" * 1000000)
)");
                        std::string zip = ReadFile(path);
                        // Both places now declare 1,000 bytes while the stream yields 1,000,000.
                        // The CRC was left as Python wrote it, for the full million, so output
                        // that stops at the declared size cannot match it.
                        Set32(zip, 22, 1000);
                        Set32(zip, DirectoryOffset(zip) + 24, 1000);
                        WriteFile(path, zip);
                        return path;
                    },
                    kNone,
                    {"zeros.bin"},
                    {{"zeros.bin", "", ArchiveDetail::CrcMismatch}}});

    rows.push_back({"bzip2 entry that is honest extracts",
                    [](const TempDir& dir) {
                        // The counterpart to the two rows above: the same method with its sizes
                        // untouched, which shows that they fail for their sizes and not for bzip2.
                        return PythonArchive(dir, "bz2.zip", R"(
with zipfile.ZipFile(out, "w", zipfile.ZIP_BZIP2) as z:
    z.writestr("word/styles.xml", b"<w:style/>" * 80)
)");
                    },
                    kNone,
                    {"word/styles.xml"},
                    {{"word/styles.xml", kStyles}}});

    rows.push_back({"libzip's entries in an archive with a prefix, a wrong count and a name flagged UTF-8 that is not",
                    [](const TempDir& dir) {
                        // Python flags a non-ASCII name as UTF-8. The two bytes of é are replaced
                        // by two others, in the local header and the directory alike, so no offset
                        // moves and the names still agree. FF and FE are U+00A0 and U+25A0 in
                        // CP437. The stub adds 700 bytes in front.
                        const std::string path = PythonArchive(dir, "mixed.zip", R"(
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_BZIP2) as z:
    z.writestr("a.xml", b"<w:style/>" * 80)
    z.writestr("\u00e9.bin", b"e-acute " * 50)
data = buf.getvalue().replace("\u00e9.bin".encode(), b"\xff\xfe.bin")
open(out, "wb").write(b"#!stub\n" * 100 + data)
)");
                        std::string zip = ReadFile(path);
                        // The end record is found from the end of the file, so the prefix does not
                        // matter here. Both counts become 9 for an archive of two entries.
                        Set16(zip, zip.size() - 22 + 8, 9);
                        Set16(zip, zip.size() - 22 + 10, 9);
                        WriteFile(path, zip);
                        return path;
                    },
                    kNone,
                    {"a.xml", "\xc2\xa0\xe2\x96\xa0.bin"},
                    {{"a.xml", kStyles}, {"\xc2\xa0\xe2\x96\xa0.bin", Repeated("e-acute ", 50)}}});

    rows.push_back({"encrypted entry behind a prefix (libzip reads it through a window)",
                    [](const TempDir& dir) {
                        const std::string plain = dir.File("plain.zip");
                        MakeZip(plain, {zedivi_test::Entry("s.txt", "secret words", false, "pw"),
                                        zedivi_test::Entry("open.txt", "open words")});
                        // The offsets in the archive are now 777 bytes short. The probes take the
                        // encrypted entry with the right password, with no callback and with a
                        // wrong password; the plain entry beside it must come out without one.
                        return Written(dir, "sfx-pw.zip", std::string(777, 'x') + ReadFile(plain));
                    },
                    kNone,
                    {"s.txt", "open.txt"},
                    {{"s.txt", "secret words", kNone, "pw"},
                     {"s.txt", "", ArchiveDetail::PasswordRequired},
                     {"s.txt", "", ArchiveDetail::WrongPassword, "not the password"},
                     {"open.txt", "open words"}}});

    rows.push_back({"unsupported compression method",
                    [](const TempDir& dir) {
                        // The data and sizes stay those of a stored entry; only the method number
                        // is changed. The archive therefore still lists, and the refusal comes
                        // when the entry is extracted.
                        RawEntry e = Stored("a.bin", "payload");
                        e.method = 98; // PPMd
                        return Written(dir, "ppmd.zip", BuildZip({e}));
                    },
                    kNone,
                    {"a.bin"},
                    {{"a.bin", "", ArchiveDetail::UnsupportedMethod}}});

    rows.push_back({"CRC mismatch",
                    [](const TempDir& dir) {
                        RawEntry e = Deflated("a.xml", kStyles);
                        // Changed before the archive is built, so header and record carry the same
                        // wrong value. The entry passes their comparison and fails only once its
                        // data has been decoded.
                        e.crc ^= 1;
                        return Written(dir, "crc.zip", BuildZip({e}));
                    },
                    kNone,
                    {"a.xml"},
                    {{"a.xml", "", ArchiveDetail::CrcMismatch}}});

    // LZMA, XZ and Zstandard are read here, held to the bounds of every
    // method other than deflate: the exact declared size, the CRC, and a
    // declared size within a ratio of the compressed one.
    struct Codec {
        const char* name;
        RawEntry (*make)(const std::string&, const std::string&);
    };
    const Codec codecs[] = {{"LZMA", &zip_fixture::Lzma}, {"XZ", &zip_fixture::Xz}, {"Zstandard", &zip_fixture::Zstd}};
    struct CodecChange {
        const char* what;
        // Works on the entry before BuildZip, so header and record agree and only the data can
        // contradict them. A plain function pointer is enough because these lambdas capture
        // nothing.
        void (*change)(RawEntry&);
        ArchiveDetail detail;
    };
    // kDocument is 11,100 bytes, so 11,090 and 11,110 must both fail: the size has to be exact,
    // not just large enough. For the cut payload compressedSize is lowered as well, which keeps
    // the next header where it is expected and leaves it to the decoder to notice the missing
    // half.
    const CodecChange codecChanges[] = {
        {"as written", [](RawEntry&) {}, kNone},
        {"declaring fewer bytes than it holds", [](RawEntry& e) { e.size -= 10; }, ArchiveDetail::CrcMismatch},
        {"declaring more bytes than it holds", [](RawEntry& e) { e.size += 10; }, ArchiveDetail::CrcMismatch},
        {"with a wrong CRC", [](RawEntry& e) { e.crc ^= 1; }, ArchiveDetail::CrcMismatch},
        {"cut short", [](RawEntry& e) { e.payload.resize(e.payload.size() / 2); e.compressedSize = e.payload.size(); },
         ArchiveDetail::DamagedData},
        {"declaring 300,000,000 bytes", [](RawEntry& e) { e.size = 300000000; }, ArchiveDetail::EntryTooLarge},
    };
    // Three codecs times six changes give 18 rows. Each title joins codec and change, so a failure
    // names the pair.
    for (const Codec& codec : codecs) {
        for (const CodecChange& change : codecChanges) {
            rows.push_back({std::string(codec.name) + " " + change.what,
                            [codec, change](const TempDir& dir) {
                                // codec and change are captured by value, as their arrays end with
                                // Rows(). The stored b.txt behind the altered entry checks that
                                // the damage does not spread.
                                RawEntry e = codec.make("word/document.xml", kDocument);
                                change.change(e);
                                return Written(dir, std::string(codec.name) + ".zip",
                                               BuildZip({e, Stored("b.txt", "beta")}));
                            },
                            kNone,
                            {"word/document.xml", "b.txt"},
                            {{"word/document.xml", change.detail == kNone ? kDocument : "", change.detail},
                             {"b.txt", "beta"}}});
        }
    }

    rows.push_back({"LZMA whose flags do not announce an end marker: the declared size ends it",
                    [](const TempDir& dir) {
                        RawEntry e = zip_fixture::Lzma("word/document.xml", kDocument);
                        // In a ZIP entry that uses LZMA, flag bit 1 announces an end marker in the
                        // stream. With the flags cleared the decoder cannot count on one and has
                        // to stop after the 11,100 bytes declared.
                        e.flags = 0;
                        return Written(dir, "lzma-size.zip", BuildZip({e}));
                    },
                    kNone,
                    {"word/document.xml"},
                    {{"word/document.xml", kDocument}}});

    rows.push_back({"LZMA entry written by Python's zipfile",
                    [](const TempDir& dir) {
                        // Checks the decoder against a writer other than the fixture. The empty
                        // entry must extract as a success with no bytes, not be taken for a
                        // failure.
                        return PythonArchive(dir, "lzma.zip", R"(
with zipfile.ZipFile(out, "w", zipfile.ZIP_LZMA) as z:
    z.writestr("word/styles.xml", b"<w:style/>" * 80)
    z.writestr("empty.txt", b"")
)");
                    },
                    kNone,
                    {"word/styles.xml", "empty.txt"},
                    {{"word/styles.xml", kStyles}, {"empty.txt", ""}}});

    // Compound files compare stream names without letter case.
    for (const char* stream : {"EncryptionInfo", "ENCRYPTEDPACKAGE"}) {
        // The pointer is captured by value and refers to a string literal, so it is still valid
        // when make runs.
        rows.push_back({"password-protected Office document (a compound file)",
                        [stream](const TempDir& dir) {
                            // A bare compound file, zero except for the fields set below: a
                            // 512-byte header followed by two sectors of 512 bytes.
                            std::string cfb(1536, '\0');
                            const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
                            for (std::size_t i = 0; i < sizeof signature; ++i)
                                cfb[i] = static_cast<char>(signature[i]);
                            // The field holds the sector size as a power of two: 2^9 = 512.
                            Set16(cfb, 30, 9); // 512-byte sectors
                            Set32(cfb, 48, 0); // directory in sector 0, right after the header
                            const std::string name = stream;
                            // Directory entries are 128 bytes long and the first is the root, so
                            // the stream's entry starts at 512 + 128 = 640. Names are UTF-16 with
                            // the low byte first; each letter goes to an even offset, and the zero
                            // after it is already there.
                            for (std::size_t i = 0; i < name.size(); ++i)
                                cfb[512 + 128 + 2 * i] = name[i];
                            return Written(dir, "protected.docx", cfb);
                        },
                        ArchiveDetail::EncryptedDocument,
                        {},
                        {{"word/document.xml", "", ArchiveDetail::EncryptedDocument}}});
    }

    // These 14 bytes are fewer than the 22 of the smallest end record, and they contain no local
    // header to recover from either.
    rows.push_back({"plain text", [](const TempDir& dir) { return Written(dir, "text.zip", "no zip at all\n"); },
                    ArchiveDetail::NotZip, {}, {{"a", "", ArchiveDetail::NotZip}}});

    // Only the path is made up; nothing is created there, so the refusal must tell a missing file
    // from an unreadable one.
    rows.push_back({"no such file", [](const TempDir& dir) { return dir.File("missing.zip"); },
                    ArchiveDetail::NoSuchFile, {}, {{"a", "", ArchiveDetail::NoSuchFile}}});

    rows.push_back({"a FIFO is refused without being opened (opening it would block)",
                    [](const TempDir& dir) {
                        const std::string path = dir.File("fifo.zip");
                        // Opening a FIFO for reading waits for a writer, and none ever comes here.
                        // If the file type were no longer checked first, the test would hang
                        // instead of failing.
                        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                        return path;
                    },
                    ArchiveDetail::CannotRead, {}, {{"a", "", ArchiveDetail::CannotRead}}});

    rows.push_back({"a folder is refused", [](const TempDir& dir) { return dir.Path(); }, ArchiveDetail::CannotRead,
                    {}, {{"a", "", ArchiveDetail::CannotRead}}});

    return rows;
}

// Checks an archive in three steps: the listing against the row, then each listed name back
// through extraction, then the row's probes. The checks are EXPECTs, so one failure does not hide
// the others of the same archive.
void CheckRow(const Row& row)
{
    // The rows run inside one test, so this title is what tells which of them a failure belongs
    // to.
    SCOPED_TRACE(row.what);
    // A new folder for each row lets rows reuse file names such as local.zip. It must live until
    // the last extraction, which still reads the archive.
    TempDir dir;
    const std::string path = row.make(dir);
    const zip_calls::Listing listing = zip_calls::List(path);
    EXPECT_EQ(listing.detail, row.listing);
    // A recovered archive counts as readable: its listing must return 0 just like that of a sound
    // one, and only the detail differs.
    const bool readable = row.listing == kNone || row.listing == ArchiveDetail::Recovered;
    EXPECT_EQ(listing.result == 0, readable) << "listing result " << listing.result;
    std::vector<std::string> names;
    std::vector<std::uint64_t> sizes;
    for (const zip_calls::Message& m : listing.entries) {
        names.push_back(m.name);
        sizes.push_back(m.size);
    }
    EXPECT_EQ(names, row.names);
    if (!row.sizes.empty()) {
        EXPECT_EQ(sizes, row.sizes);
    }
    // Every listed name extracts by that same name (quoted as a pattern),
    // giving the first entry listed under it.
    if (readable) {
        std::set<std::string> seen;
        for (const zip_calls::Message& m : listing.entries) {
            // A repeated name extracts the first entry under it, so comparing with the size of a
            // later one would be wrong. In the row with two equal names these are "first" with 5
            // bytes and "second" with 6.
            if (!seen.insert(m.name).second)
                continue;
            std::string quoted;
            // Puts a backslash before each character that has a meaning in patterns, so that the
            // name matches only itself: [Content_Types].xml becomes \[Content_Types\].xml.
            for (const char c : m.name) {
                if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
                    quoted += '\\';
                quoted += c;
            }
            // No password is given here, and some rows hold damaged or unsupported entries, so a
            // refusal is acceptable. What must not happen is that a name just listed is reported
            // as missing.
            const zip_calls::Extraction e = zip_calls::Extract(path, quoted);
            if (e.ok) {
                EXPECT_EQ(e.data.size(), m.size) << m.name;
            } else {
                EXPECT_NE(e.detail, ArchiveDetail::NoSuchEntry) << m.name << " is listed but not found";
            }
        }
    }
    for (const Probe& p : row.probes) {
        // An empty password in a probe means that no callback is installed, so a row cannot
        // express answering with an empty password. The 0 is the refusal code, which makes
        // OnPassword hand the password over.
        const auto answer = p.password.empty() ? std::nullopt
                                               : std::optional<zip_calls::PasswordAnswer>({p.password, 0});
        const zip_calls::Extraction e = zip_calls::Extract(path, p.pattern, answer);
        // A successful extraction reports the state of the archive: Ok for a sound one, Recovered
        // for one without directory. A probe that names a refusal expects exactly that refusal.
        const ArchiveDetail expected = p.detail == kNone ? row.listing : p.detail;
        EXPECT_EQ(e.detail, expected) << p.pattern;
        if (p.detail == kNone) {
            EXPECT_TRUE(e.ok) << p.pattern;
            EXPECT_EQ(e.data, p.bytes) << p.pattern;
        } else {
            EXPECT_FALSE(e.ok) << p.pattern;
        }
    }
}

} // namespace

TEST(ZipArchiveCases, EachListsAndExtractsAsInfoZipOrIsRefusedWithItsReason)
{
    for (const Row& row : Rows())
        CheckRow(row);
}

// Archives Info-ZIP reads with a warning are read with one on the print
// callback; a sound archive prints nothing.
TEST(ZipArchiveCases, QuirksAreReadWithAWarning)
{
    // The folder is shared by the cases; each one overwrites quirk.zip before listing it.
    TempDir dir;
    std::string miscounted = BuildZip({Stored("a.txt", "alpha")});
    // Sets both entry counts of the end record to 3 while the directory holds one entry; the
    // warning must quote both numbers.
    Set16(miscounted, miscounted.size() - 22 + 8, 3);
    Set16(miscounted, miscounted.size() - 22 + 10, 3);
    RawEntry flagged = Stored("bad\xff.txt", "bytes");
    flagged.flags = 0x0800;
    struct Case {
        std::string bytes;
        std::string warning;
    };
    // The first case is the control: a sound archive must print nothing. The text is compared
    // whole, so an additional line or a changed number fails as well.
    const Case cases[] = {
        {BuildZip({Stored("a.txt", "alpha")}), ""},
        {std::string(100, 'x') + BuildZip({Stored("a.txt", "alpha")}),
         "warning: 100 extra bytes at the beginning of the archive\n"},
        {miscounted, "warning: the end record counts 3 entries, the directory holds 1\n"},
        {BuildZip({flagged}), "warning: bad\xc2\xa0.txt: name flagged UTF-8 is not UTF-8 (read as CP437)\n"},
    };
    for (const Case& c : cases) {
        const std::string path = Written(dir, "quirk.zip", c.bytes);
        const zip_calls::Listing listing = zip_calls::List(path);
        // A warning must not change the result: the listing still returns 0 and gives its one
        // entry.
        EXPECT_EQ(listing.result, 0);
        EXPECT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.printed, c.warning);
    }
}

// 7-Zip's AES archives (AE-2: no CRC, its MAC checks the data instead;
// empty entries too), made with the 7z tool when it is installed.
TEST(ZipArchiveCases, SevenZipAesArchives)
{
    // The tool is optional, so a machine without it skips this test instead of failing it.
    if (std::system("command -v 7z >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "7z (p7zip-full) is not installed";
    // A single row built by hand, so that the archive goes through the same checks as the table in
    // Rows().
    Row row {"7-Zip AES-256",
             [](const TempDir& dir) {
                 WriteFile(dir.File("doc.xml"), kDocument);
                 WriteFile(dir.File("empty.txt"), "");
                 const std::string path = dir.File("aes.zip");
                 // Running inside the folder makes 7z store bare file names, which the listing
                 // expects. -mem=AES256 asks for AES in place of the older ZIP encryption.
                 const std::string command = "cd '" + dir.Path() +
                                             "' && 7z a -tzip -mem=AES256 -pSECRET aes.zip doc.xml empty.txt "
                                             ">/dev/null 2>&1";
                 EXPECT_EQ(std::system(command.c_str()), 0);
                 return path;
             },
             kNone,
             {"doc.xml", "empty.txt"},
             {{"doc.xml", kDocument, kNone, "SECRET"},
              {"empty.txt", "", kNone, "SECRET"},
              {"doc.xml", "", ArchiveDetail::PasswordRequired},
              {"doc.xml", "", ArchiveDetail::WrongPassword, "wrong"}}};
    // Besides the probes, this also tries each listed name without a password. For doc.xml that
    // ends in PasswordRequired, which CheckRow accepts because the entry was found.
    CheckRow(row);
}
