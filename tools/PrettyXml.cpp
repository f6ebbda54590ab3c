#include "PrettyXml.h"

#include <pugixml.hpp>

#include <QRegularExpression>

#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace zedivi_tool {

namespace {

struct Encoding {
    QByteArray name;   // as iconv knows it
    qsizetype skip = 0; // bytes of a byte-order mark
};

bool StartsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < static_cast<qsizetype>(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char c : prefix) {
        if (static_cast<unsigned char>(bytes[i++]) != c)
            return false;
    }
    return true;
}

// The encoding the declaration names, read as ASCII (the declaration of any
// ASCII-compatible encoding is ASCII); empty when there is none.
QByteArray DeclaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0 || end > 1024)
        return QByteArray();
    static const QRegularExpression pattern(QStringLiteral("\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(bytes.left(end)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// By the byte-order mark first, then by how "<?" is written, then by the
// declaration.
Encoding DetectEncoding(const QByteArray& bytes)
{
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return {"UTF-8", 3};
    if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}))
        return {"UTF-32LE", 4};
    if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return {"UTF-32BE", 4};
    if (StartsWith(bytes, {0xFF, 0xFE}))
        return {"UTF-16LE", 2};
    if (StartsWith(bytes, {0xFE, 0xFF}))
        return {"UTF-16BE", 2};
    if (StartsWith(bytes, {0x3C, 0x00, 0x00, 0x00}))
        return {"UTF-32LE", 0};
    if (StartsWith(bytes, {0x00, 0x00, 0x00, 0x3C}))
        return {"UTF-32BE", 0};
    if (StartsWith(bytes, {0x3C, 0x00, 0x3F, 0x00}))
        return {"UTF-16LE", 0};
    if (StartsWith(bytes, {0x00, 0x3C, 0x00, 0x3F}))
        return {"UTF-16BE", 0};
    const QByteArray declared = DeclaredEncoding(bytes);
    return {declared.isEmpty() ? QByteArray("UTF-8") : declared, 0};
}

// bytes converted to UTF-8, or false with error set. Unlike a lenient
// decoder, bytes that are not valid in the encoding fail the conversion
// instead of becoming replacement characters.
bool ToUtf8(const QByteArray& bytes, const Encoding& encoding, QByteArray* out, QString* error)
{
    iconv_t cd = iconv_open("UTF-8", encoding.name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *error = QStringLiteral("unknown encoding '%1'").arg(QString::fromLatin1(encoding.name));
        return false;
    }
    out->clear();
    char* in = const_cast<char*>(bytes.constData()) + encoding.skip;
    std::size_t inLeft = static_cast<std::size_t>(bytes.size() - encoding.skip);
    char chunk[16384];
    bool ok = true;
    while (inLeft > 0) {
        char* o = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out->append(chunk, static_cast<qsizetype>(o - chunk));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            const qsizetype offset = static_cast<qsizetype>(in - bytes.constData());
            *error = errno == EINVAL
                ? QStringLiteral("the text ends inside a %1 character").arg(QString::fromLatin1(encoding.name))
                : QStringLiteral("byte %1 is not valid %2").arg(offset).arg(QString::fromLatin1(encoding.name));
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

QString Position(const QByteArray& utf8, std::ptrdiff_t offset)
{
    int line = 1;
    int column = 1;
    const qsizetype end = std::min<qsizetype>(offset, utf8.size());
    for (qsizetype i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

class ByteWriter final : public pugi::xml_writer {
public:
    explicit ByteWriter(QByteArray& out) : out_(out) {}
    void write(const void* data, std::size_t size) override
    {
        out_.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }

private:
    QByteArray& out_;
};

// Indentation costs each node its depth in spaces, twice for an element
// that gets a closing line, so a deeply nested document grows with the
// square of its depth; this is that growth, counted before writing.
std::uint64_t IndentationBytes(const pugi::xml_document& doc)
{
    std::uint64_t bytes = 0;
    std::uint64_t depth = 0;
    pugi::xml_node node = doc.first_child();
    while (node) {
        bytes += 2 * 2 * depth + 2;
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (depth == 0)
                break;
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
    return bytes;
}

// What indenting may add beyond the text itself.
constexpr std::uint64_t kMaxIndentationBytes = 64ull << 20;

} // namespace

PrettyXml FormatXml(const QByteArray& bytes)
{
    PrettyXml result;
    if (bytes.size() > kMaxFormattedXmlBytes) {
        result.error = QStringLiteral("larger than %1 MiB, the most XML that is indented").arg(kMaxFormattedXmlBytes >> 20);
        return result;
    }
    const Encoding encoding = DetectEncoding(bytes);
    QByteArray utf8;
    if (!ToUtf8(bytes, encoding, &utf8, &result.error))
        return result;

    // Parsed where it lies: pugixml's tree points into the text instead of
    // holding a copy of it. The characters it overwrites there are markup,
    // so lines and columns still count as in the text.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(utf8.data(), static_cast<std::size_t>(utf8.size()),
                                                                  pugi::parse_full, pugi::encoding_utf8);
    if (!parsed) {
        result.error = QStringLiteral("not well-formed XML (%1: %2)")
                           .arg(Position(utf8, parsed.offset), QString::fromUtf8(parsed.description()));
        return result;
    }
    if (!doc.document_element()) {
        result.error = QStringLiteral("not well-formed XML (no root element)");
        return result;
    }
    const std::uint64_t indentation = IndentationBytes(doc);
    if (indentation > kMaxIndentationBytes + 4 * static_cast<std::uint64_t>(utf8.size())) {
        result.error = QStringLiteral("nested too deep to indent (%1 MB of indentation)").arg(indentation >> 20);
        return result;
    }
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration) {
            if (pugi::xml_attribute declared = node.attribute("encoding"))
                declared.set_value("UTF-8");
            break;
        }
    }
    ByteWriter writer(result.text);
    doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    result.ok = true;
    return result;
}

bool IsXmlContentType(const QString& contentType)
{
    const QString type = contentType.trimmed().toLower().section(u';', 0, 0).trimmed();
    return type == QStringLiteral("application/xml") || type == QStringLiteral("text/xml") || type.endsWith(QStringLiteral("+xml"));
}

} // namespace zedivi_tool
