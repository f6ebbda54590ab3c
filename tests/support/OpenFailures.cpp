#include "support/OpenFailures.h"

#include "support/CompoundBuilder.h"
#include "support/RawZip.h"

namespace zedivi_test {

namespace {

using ruv::opc::OpenReason;
using ruv::opc::OpenStep;

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

const std::string kRels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"" + kRel + "officeDocument\" Target=\"word/document.xml\"/>"
                          "</Relationships>";

const std::string kTypes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                           "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";

const std::string kDocument = "<w:document xmlns:w=\"urn:w\"/>";

Entry E(const std::string& name, const std::string& data, const std::string& password = {})
{
    return Entry(name, data, false, password);
}

std::string Package(const TempDir& dir, const std::string& file, const std::string& types, const std::string& rels)
{
    const std::string path = dir.File(file);
    MakeZip(path, {E("[Content_Types].xml", types), E("_rels/.rels", rels), E("word/document.xml", kDocument)});
    return path;
}

// Little-endian UTF-16 with a byte-order mark; a unit 0xD800 from the
// placeholder "\x01" stands alone.
std::string Utf16WithLoneSurrogate(const std::string& ascii)
{
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        if (c == '\x01') {
            out += std::string("\x00\xD8", 2);
        } else {
            out.push_back(c);
            out.push_back('\0');
        }
    }
    return out;
}

// The package's three entries as raw entries, for changes no zip writer makes.
std::vector<zip_fixture::RawEntry> RawPackage()
{
    return {zip_fixture::Stored("[Content_Types].xml", kTypes), zip_fixture::Deflated("_rels/.rels", kRels),
            zip_fixture::Deflated("word/document.xml", kDocument)};
}

std::string Written(const TempDir& dir, const std::string& file, const std::string& bytes)
{
    const std::string path = dir.File(file);
    WriteFile(path, bytes);
    return path;
}

void Set32(std::string& bytes, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

} // namespace

std::vector<OpenFailureCase> MakeOpenFailureCases(const TempDir& dir)
{
    std::vector<OpenFailureCase> cases;
    const auto add = [&](std::string what, std::string path, OpenStep step, OpenReason reason, std::string message,
                         bool prefix = false) {
        cases.push_back({std::move(what), std::move(path), step, reason, std::move(message), prefix});
    };

    const std::string missing = dir.File("missing.docx");
    add("no such file", missing, OpenStep::Archive, OpenReason::FileNotFound, "cannot read " + missing + ": no such file");
    add("a directory", dir.Path(), OpenStep::Archive, OpenReason::NotAFile,
        "cannot read " + dir.Path() + ": not a regular file");
    const std::string empty = dir.File("empty.docx");
    WriteFile(empty, "");
    add("an empty file", empty, OpenStep::Archive, OpenReason::NotZip, empty + " is not a zip archive");
    const std::string text = dir.File("text.docx");
    WriteFile(text, "this is plain text, no zip archive at all\n");
    add("a text file", text, OpenStep::Archive, OpenReason::NotZip, text + " is not a zip archive");

    const std::string noTypes = dir.File("no-types.docx");
    MakeZip(noTypes, {E("_rels/.rels", kRels), E("word/document.xml", kDocument)});
    add("no content types", noTypes, OpenStep::ContentTypes, OpenReason::EntryMissing,
        noTypes + " has no [Content_Types].xml");
    const std::string noRels = dir.File("no-rels.docx");
    MakeZip(noRels, {E("[Content_Types].xml", kTypes), E("word/document.xml", kDocument)});
    add("no package relationships", noRels, OpenStep::PackageRelationships, OpenReason::EntryMissing,
        noRels + " has no _rels/.rels");
    const std::string twoCases = dir.File("two-cases.docx");
    MakeZip(twoCases, {E("[content_types].xml", kTypes), E("[CONTENT_TYPES].XML", kTypes), E("_rels/.rels", kRels)});
    add("content types only in two other cases", twoCases, OpenStep::ContentTypes, OpenReason::EntryMissing,
        twoCases + " has no [Content_Types].xml");

    add("malformed content types", Package(dir, "bad-types.docx", "<Types><Default Extension=\"xml\"</Types>", kRels),
        OpenStep::ContentTypes, OpenReason::MalformedXml, "malformed XML in [Content_Types].xml (line 1, column ", true);
    add("malformed package relationships",
        Package(dir, "bad-rels.docx", kTypes, "<Relationships><Relationship Id=\"rId1\"></Relationships>"),
        OpenStep::PackageRelationships, OpenReason::MalformedXml, "malformed XML in _rels/.rels (line 1, column ", true);
    add("\"<\" in an attribute value",
        Package(dir, "lt-in-value.docx", "<Types><Default Extension=\"x<y\" ContentType=\"a\"/></Types>", kRels),
        OpenStep::ContentTypes, OpenReason::MalformedXml, "malformed XML in [Content_Types].xml (line 1, column 29)");
    add("a reference to character 0",
        Package(dir, "char-zero.docx", kTypes, "<Relationships><Relationship Id=\"a&#0;\"/></Relationships>"),
        OpenStep::PackageRelationships, OpenReason::MalformedXml, "malformed XML in _rels/.rels (line 1, column 35)");
    add("an XML declaration after white space", Package(dir, "late-declaration.docx", " " + kTypes, kRels),
        OpenStep::ContentTypes, OpenReason::MalformedXml, "malformed XML in [Content_Types].xml (line 1, column 2)");

    add("an encoding the system does not know",
        Package(dir, "unknown-encoding.docx", kTypes,
                "<?xml version=\"1.0\" encoding=\"x-unheard-of\"?><Relationships/>"),
        OpenStep::PackageRelationships, OpenReason::UnknownEncoding,
        "_rels/.rels declares an encoding this system cannot decode");
    add("a byte windows-1252 leaves undefined",
        Package(dir, "cp1252.docx", kTypes,
                "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Relationships><Relationship Id=\"\x81\"/></Relationships>"),
        OpenStep::PackageRelationships, OpenReason::BadEncoding,
        "_rels/.rels has bytes that are not valid in its encoding (line 2, column 34)");
    add("a lone surrogate in UTF-16",
        Package(dir, "lone-surrogate.docx", kTypes,
                Utf16WithLoneSurrogate("<Relationships><Relationship Id=\"rId1\x01\" Target=\"word/document.xml\"/>"
                                       "</Relationships>")),
        OpenStep::PackageRelationships, OpenReason::BadEncoding,
        "_rels/.rels has bytes that are not valid in its encoding (line 1, column 38)");

    std::string deep = "<Types>";
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    for (int i = 0; i < 40; ++i)
        deep += "</a>";
    add("nesting deeper than the bound", Package(dir, "deep.docx", deep + "</Types>", kRels), OpenStep::ContentTypes,
        OpenReason::TooDeep, "[Content_Types].xml nests elements deeper than 32 levels (line 1, column 101)");
    std::string many = "<Relationships>";
    for (std::uint32_t i = 0; i <= ruv::opc::MaxRelationshipsPerPart; ++i)
        many += "<Relationship/>";
    add("more relationships than the bound", Package(dir, "many.docx", kTypes, many + "</Relationships>"),
        OpenStep::PackageRelationships, OpenReason::TooManyEntries,
        "_rels/.rels has more entries than the 262144 allowed");
    add("content types larger than the bound",
        Package(dir, "large.docx", "<Types>" + std::string(ruv::opc::MaxPackageXmlBytes, ' ') + "</Types>", kRels),
        OpenStep::ContentTypes, OpenReason::TooLarge, "[Content_Types].xml is larger than 32 MiB");

    const std::string encrypted = dir.File("encrypted.docx");
    MakeZip(encrypted, {E("[Content_Types].xml", kTypes, "pw"), E("_rels/.rels", kRels), E("word/document.xml", kDocument)});
    add("encrypted content types", encrypted, OpenStep::ContentTypes, OpenReason::EntryUnreadable,
        "cannot extract [Content_Types].xml from " + encrypted + " (encrypted, and no password was given)");

    // Archives that are zip archives and are refused say why, apart from
    // what is no zip at all.
    std::vector<zip_fixture::RawEntry> renamed = RawPackage();
    renamed[2].localName = "word/other.xml";
    const std::string confused = Written(dir, "confused.docx", zip_fixture::BuildZip(renamed));
    add("a local header naming another entry", confused, OpenStep::Archive, OpenReason::NameConfusion,
        confused + " is refused as a zip archive: entry names that readers would see differently");
    std::vector<zip_fixture::RawEntry> shared = RawPackage();
    shared.push_back(shared[2]);
    shared.back().name = "word/copy.xml";
    shared.back().sharesHeaderOf = 2;
    const std::string overlapping = Written(dir, "overlapping.docx", zip_fixture::BuildZip(shared));
    add("entries sharing their data", overlapping, OpenStep::Archive, OpenReason::OverlappingEntries,
        overlapping + " is refused as a zip archive: entries that overlap (a possible zip bomb)");
    // Data before the archive, so that nothing can be recovered from local
    // headers, and a directory whose first record has lost its signature.
    std::string cut = zip_fixture::BuildZip(RawPackage());
    const std::size_t end = cut.size() - 22;
    const std::size_t directory = static_cast<unsigned char>(cut[end + 16]) |
                                  static_cast<std::size_t>(static_cast<unsigned char>(cut[end + 17])) << 8;
    Set32(cut, directory, 0x12345678);
    const std::string damaged = Written(dir, "damaged.docx", "stub" + cut);
    add("a damaged directory and nothing to recover", damaged, OpenStep::Archive, OpenReason::DamagedArchive,
        damaged + " is a damaged zip archive (the zip directory is damaged or cut short)");
    // Compound files compare names without case; some writers use capitals.
    const std::string capitals = Written(dir, "capitals.docx",
                                         WriteCompoundFile({CompoundStream("ENCRYPTIONINFO", std::string(64, '\1')),
                                                            CompoundStream("ENCRYPTEDPACKAGE", std::string(4096, '\2'))}));
    add("a password-protected document whose streams are in capitals", capitals, OpenStep::Archive, OpenReason::NotZip,
        capitals + " is a password-protected document, not a zip archive");
    std::vector<zip_fixture::RawEntry> mismatched = RawPackage();
    std::string header = zip_fixture::BuildZip(mismatched);
    Set32(header, 22, 5); // the local header's size of [Content_Types].xml
    const std::string local = Written(dir, "local.docx", header);
    add("content types whose local header gives another size", local, OpenStep::ContentTypes,
        OpenReason::EntryUnreadable,
        "cannot extract [Content_Types].xml from " + local + " (its local header and directory disagree)");
    return cases;
}

} // namespace zedivi_test
