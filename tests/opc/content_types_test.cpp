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

ContentTypes Load(const std::string& body)
{
    ContentTypes types;
    const XmlEntryDocument entry(BlockOf("<Types>" + body + "</Types>"));
    EXPECT_NE(entry.Document(), nullptr) << body;
    if (entry.Document())
        types.Load(*entry.Document());
    return types;
}

std::string Lookup(const ContentTypes& types, const char* part)
{
    return Utf8(types.LookupContentType(U(part)));
}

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
    struct Case {
        const char* part;
        const char* type;
    };
    const Case cases[] = {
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
    for (const Case& c : cases)
        EXPECT_EQ(Lookup(types, c.part), c.type) << c.part;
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
