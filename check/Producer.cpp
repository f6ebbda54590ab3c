#include <zedivi/check/Producer.h>

#include <zedivi/check/PackageView.h>
#include <zedivi/check/Reading.h>

#include <zedivi/base/ZelQt.h>
#include <zedivi/opc/Part.h>
#include <zedivi/opc/Relationship.h>
#include <zedivi/platform/Com.h>

#include <QXmlStreamReader>

namespace zedivi_tool {

namespace {

// Longer than any real program name and version; a hostile part's
// megabyte of text stays out of every record.
constexpr qsizetype kMaxText = 200;
// Real extended properties take a few kilobytes; reading a larger part
// stops there, and it names no producer.
constexpr qint64 kMaxPart = 1 << 20;

QString ShortLine(const QString& text)
{
    QString line = text.simplified();
    if (line.size() > kMaxText)
        line = line.left(kMaxText - 1) + QChar(0x2026);
    return line;
}

} // namespace

QString Producer::Label() const
{
    if (application.isEmpty() || appVersion.isEmpty())
        return application + appVersion;
    return application + u' ' + appVersion;
}

Producer ReadProducer(ruv::opc::Package& package)
{
    Producer producer;
    const ruv::opc::Relationship* relationship =
        package.GetRelationshipByType(ruv::opc::RelExtendedProperties, nullptr);
    if (!relationship || relationship->IsExternal())
        return producer;
    ruv::opc::Part* part = package.GetPart(ruv::opc::Uri(relationship->GetResolvedTarget().text));
    IStream* stream = part ? ClonedPartStream(*part) : nullptr;
    if (!stream)
        return producer;
    const ReadingScope reading(Text(part->GetName()));
    QByteArray data;
    const bool read = ReadStreamData(*stream, [&data](const char* chunk, std::size_t size) {
        data.append(chunk, static_cast<qsizetype>(size));
        return data.size() <= kMaxPart;
    });
    stream->Release();
    if (!read)
        return producer;
    QXmlStreamReader xml(data);
    // The two are children of the root element; nothing deeper counts.
    while (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            const QStringView name = xml.name();
            if (name == u"Application")
                producer.application = ShortLine(xml.readElementText(QXmlStreamReader::SkipChildElements));
            else if (name == u"AppVersion")
                producer.appVersion = ShortLine(xml.readElementText(QXmlStreamReader::SkipChildElements));
            else
                xml.skipCurrentElement();
        }
        break;
    }
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return {};
    return producer;
}

} // namespace zedivi_tool
