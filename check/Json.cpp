/*
 * Builds JSON text piece by piece in one string, with no tree in memory. A stack of open levels
 * gives the indentation, and a flag ties a value to the key just before it. Values and opening
 * brackets go through BeforeValue, closing brackets through Close. The caller must pair each Begin
 * with its End and follow a key with one value, as nothing here checks it.
 */
#include <zedivi/check/Json.h>

#include <cmath>

namespace zedivi_tool {

namespace {

void AppendEscaped(QString& out, QStringView text)
{
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

} // namespace

QString JsonQuoted(QStringView text)
{
    QString out;
    AppendEscaped(out, text);
    return out;
}

namespace {

// Integral values print as integers (Qt keeps every JSON number it parses
// as a double); others with at most three decimals, which is what the
// tool's fractional numbers (milliseconds, rates) need.
QString NumberText(double number)
{
    // JSON has no infinity or NaN.
    if (!std::isfinite(number))
        return QStringLiteral("null");
    // Below 2 to the power 53 a double holds integers exactly and the cast fits qint64. Larger
    // whole values are printed with decimals, which the trimming below takes off again.
    if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(number));
    QString text = QString::number(number, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // A small negative such as -0.0004 is rounded to -0.000 and trimmed to -0.
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

} // namespace

QString TokenHex(std::uint32_t token)
{
    // Only the digits are put in upper case, which leaves the x small: 255 gives 0x000000FF.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(token, 8, 16, QLatin1Char('0')).toUpper();
}

void JsonWriter::NewLine()
{
    if (style_ != JsonStyle::Pretty)
        return;
    out_ += u'\n';
    out_ += QString(static_cast<qsizetype>(levels_.size() * 2), u' ');
}

void JsonWriter::BeforeValue()
{
    // The separator was already written before the key, so its value follows directly.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty())
        return;
    Level& level = levels_.back();
    if (!level.empty)
        out_ += u',';
    level.empty = false;
    NewLine();
}

JsonWriter& JsonWriter::Key(QStringView name)
{
    BeforeValue();
    AppendEscaped(out_, name);
    out_ += style_ == JsonStyle::Pretty ? QStringLiteral(": ") : QStringLiteral(":");
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginObject()
{
    BeforeValue();
    out_ += u'{';
    levels_.push_back(Level {true});
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    BeforeValue();
    out_ += u'[';
    levels_.push_back(Level {false});
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    Close(u'}');
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    Close(u']');
    return *this;
}

void JsonWriter::Close(QChar bracket)
{
    const bool empty = levels_.empty() || levels_.back().empty;
    // The level is dropped before NewLine, so the bracket lines up with the line that opened it.
    // An object without members skips the break and closes as {}.
    if (!levels_.empty())
        levels_.pop_back();
    if (!empty)
        NewLine();
    out_ += bracket;
}

JsonWriter& JsonWriter::Value(QStringView text)
{
    BeforeValue();
    AppendEscaped(out_, text);
    return *this;
}

JsonWriter& JsonWriter::Value(const char* utf8)
{
    return Value(QString::fromUtf8(utf8));
}

JsonWriter& JsonWriter::Signed(long long number)
{
    BeforeValue();
    out_ += QString::number(number);
    return *this;
}

JsonWriter& JsonWriter::Unsigned(unsigned long long number)
{
    BeforeValue();
    out_ += QString::number(number);
    return *this;
}

JsonWriter& JsonWriter::Value(double number)
{
    BeforeValue();
    out_ += NumberText(number);
    return *this;
}

JsonWriter& JsonWriter::Value(bool flag)
{
    BeforeValue();
    out_ += flag ? QStringLiteral("true") : QStringLiteral("false");
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    out_ += QStringLiteral("null");
    return *this;
}

JsonWriter& JsonWriter::Token(QStringView name, std::uint32_t token)
{
    Member(name, token);
    return Member(name.toString() + QStringLiteral("Hex"), TokenHex(token));
}

QString JsonWriter::Text() const
{
    // The final line break waits until no level is open, so unfinished text is returned as it
    // stands.
    return levels_.empty() && !out_.isEmpty() ? out_ + u'\n' : out_;
}

QString JsonWriter::TakeText()
{
    QString text = Text();
    // Open levels and a pending key are kept, so writing can go on after a piece has been taken.
    out_.clear();
    return text;
}

} // namespace zedivi_tool
