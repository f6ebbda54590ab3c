// "[Content_Types].xml": overrides before defaults, the one separator an
// override loses, and the extension after the last ".".

#include "PackageFixture.h"
#include "opc/ContentTypes.h"
#include "opc/XmlEntry.h"
#include "platform/Vudo.h"

#include <cstring>

using namespace ruv::opc;
using namespace opc_test;
using zedivi_test::Utf8;

namespace {

HGLOBAL BlockOf(const std::string& bytes)
{
    HGLOBAL block = _XGblAlloc(GMEM_ZEROINIT, bytes.size());
    std::memcpy(_XGblLock(block), bytes.data(), bytes.size());
    _XGblUnlock(block);
    return block;
}

ContentTypes LoadDocument(const std::string& xml)
{
    ContentTypes types;
    const XmlEntryDocument entry(BlockOf(xml));
    EXPECT_NE(entry.Document(), nullptr) << xml;
    if (entry.Document())
        types.Load(*entry.Document());
    return types;
}

ContentTypes Load(const std::string& body)
{
    return LoadDocument("<Types>" + body + "</Types>");
}

std::string Lookup(const ContentTypes& types, const char* part)
{
    return Utf8(types.LookupContentType(U(part)));
}

// A part name and the content type its lookup gives.
struct LookupCase {
    const char* part;
    const char* type;
};

TEST(ContentTypes, Lookups)
{
    const ContentTypes types = Load(
        "<Default Extension=\"xml\" ContentType=\"D-xml\"/>"
        "<Default Extension=\"png\" ContentType=\"D-png\"/>"
        "<Default Extension=\".jpeg\" ContentType=\"D-dot-jpeg\"/>"
        "<Default Extension=\"\" ContentType=\"D-empty\"/>"
        "<Default Extension=\"README\" ContentType=\"D-readme\"/>"
        "<Default Extension=\"png\" ContentType=\"D-png-second\"/>"
        "<Default ContentType=\"D-no-extension\"/>"
        "<Default Extension=\"bin\"/>"
        // Overrides after defaults in the document still win.
        "<Override PartName=\"/word/document.xml\" ContentType=\"O-document\"/>"
        "<Override PartName=\"word/styles.xml\" ContentType=\"O-styles\"/>"
        "<Override PartName=\"//word/settings.xml\" ContentType=\"O-settings\"/>"
        "<Override PartName=\"\\word\\theme.xml\" ContentType=\"O-theme\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"O-document-second\"/>"
        "<Override PartName=\"/word/nocontent.xml\"/>"
        "<Override ContentType=\"O-no-name\"/>");
    const LookupCase cases[] = {
        {"word/document.xml", "O-document"},
        {"word/styles.xml", "O-styles"},
        {"word/settings.xml", "D-xml"},    // two leading separators never match
        {"word\\theme.xml", "O-theme"},    // only the same "\" characters
        {"word/theme.xml", "D-xml"},
        {"word/nocontent.xml", "D-xml"},   // an override without its type is skipped
        {"media/image1.png", "D-png"},     // first default of an extension wins
        {"media/image1.PNG", "D-png"},     // another letter case when no extension is exact
        {"media/photo.jpeg", ""},          // a default with a leading "." never applies
        {"media/photo..jpeg", ""},
        {"name.", "D-empty"},
        {"README", ""},                    // no "." at all: no extension
        {"dir.d/file", ""},                // "d/file" is the extension
        {"data/blob.bin", ""},
        {"", ""},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(Lookup(types, c.part), c.type) << c.part;
}

// Exact texts first, then the same ignoring ASCII letter case (the package
// format's equivalence), an override before any default.
TEST(ContentTypes, ExactTextsFirstThenAsciiLetterCase)
{
    const ContentTypes types = Load(
        "<Default Extension=\"png\" ContentType=\"D-png\"/>"
        "<Default Extension=\"PNG\" ContentType=\"D-PNG\"/>"
        "<Default Extension=\"Jpeg\" ContentType=\"D-Jpeg\"/>"
        "<Default Extension=\"\xC3\xA9\" ContentType=\"D-e-acute\"/>"
        "<Override PartName=\"/Word/Document.xml\" ContentType=\"O-Document\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"O-styles\"/>"
        "<Override PartName=\"/word/STYLES.xml\" ContentType=\"O-STYLES\"/>"
        "<Override PartName=\"/word/media/%E6%97%A5.png\" ContentType=\"O-nihon\"/>");
    const LookupCase cases[] = {
        {"media/image6.PNG", "D-PNG"},           // exact beats the other case
        {"media/image6.png", "D-png"},
        {"media/image6.Png", "D-png"},           // the first of the folded keys
        {"media/photo.JPEG", "D-Jpeg"},
        {"media/photo.jpeg", "D-Jpeg"},
        {"media/x.\xC3\x89", ""},                 // only ASCII letters fold
        {"word/document.xml", "O-Document"},
        {"WORD/DOCUMENT.XML", "O-Document"},
        {"word/styles.xml", "O-styles"},
        {"word/STYLES.xml", "O-STYLES"},
        {"word/Styles.xml", "O-styles"},
        {"word/media/%E6%97%A5.png", "O-nihon"},
        {"word/media/\xE6\x97\xA5.png", "O-nihon"}, // as the archive stores it
        {"word/media/\xE6\x97\xA5.PNG", "O-nihon"},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(Lookup(types, c.part), c.type) << c.part;
}

// Default and Override elements count in the content types' namespace
// whatever their prefix, and unprefixed whatever their namespace.
TEST(ContentTypes, PrefixedElementsCountInThePackageNamespace)
{
    struct Case {
        const char* why;
        std::string xml;
        const char* type; // of word/a.png
    };
    const std::string ns = "http://schemas.openxmlformats.org/package/2006/content-types";
    const Case cases[] = {
        {"the prefix ct", "<ct:Types xmlns:ct=\"" + ns + "\"><ct:Default Extension=\"png\" ContentType=\"image/png\"/></ct:Types>", "image/png"},
        {"an override under ns0", "<ns0:Types xmlns:ns0=\"" + ns + "\"><ns0:Override PartName=\"/word/a.png\" ContentType=\"O\"/></ns0:Types>", "O"},
        {"unprefixed in another namespace", "<Types xmlns=\"urn:not-opc\"><Default Extension=\"png\" ContentType=\"image/png\"/></Types>", "image/png"},
        {"a prefix of another namespace", "<ct:Types xmlns:ct=\"urn:not-opc\"><ct:Default Extension=\"png\" ContentType=\"image/png\"/></ct:Types>", ""},
        {"a foreign override beside a default", "<Types xmlns=\"" + ns + "\"><x:Override xmlns:x=\"urn:x\" PartName=\"/word/a.png\" ContentType=\"X\"/><Default Extension=\"png\" ContentType=\"image/png\"/></Types>", "image/png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lookup(LoadDocument(c.xml), "word/a.png"), c.type) << c.why;
}

TEST(ContentTypes, TheExtensionMayReachIntoAFolderName)
{
    const ContentTypes types = Load("<Default Extension=\"d/file\" ContentType=\"odd\"/>");
    EXPECT_EQ(Lookup(types, "dir.d/file"), "odd");
}

TEST(ContentTypes, ElementsAreFoundAtAnyDepthUnderAnyRoot)
{
    const ContentTypes types = Load("<x><Default Extension=\"xml\" ContentType=\"deep\"/></x>"
                                    "<ns:Default Extension=\"png\" ContentType=\"prefixed\" xmlns:ns=\"urn:x\"/>");
    EXPECT_EQ(Lookup(types, "a.xml"), "deep");
    EXPECT_EQ(Lookup(types, "a.png"), "") << "the query is by the name as written";
}

class PartContentType : public PackageTest {};

TEST_F(PartContentType, APartGetsItsTypeOnceWhenOpened)
{
    auto entries = MinimalPackage({{"word/media/image1.png", "PNG"}, {"word/data.unknown", "?"}});
    entries[0].data = ContentTypesXml({{"/word/document.xml", "main"}, {"word/data.unknown", "override"}});
    auto package = Open(entries);
    ASSERT_TRUE(package);
    EXPECT_EQ(Utf8(package->GetPart(U("/word/document.xml"))->GetContentType()), "main");
    EXPECT_EQ(Utf8(package->GetPart(U("word/data.unknown"))->GetContentType()), "override");
    Part* image = package->GetPart(U("word/media/image1.png"));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetContentType(), nullptr);
    EXPECT_EQ(Utf8(image->GetContentType()), "");
}

} // namespace
