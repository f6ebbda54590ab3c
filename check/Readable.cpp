/*
 * Turns raw package data into text fit for a terminal: shortened, elided, wrapped or escaped
 * strings, and an order in which "rId2" comes before "rId10". The functions share no state. Widths
 * count UTF-16 units, not screen cells, and OutputWidth gives 0 when standard output is not a
 * terminal.
 */
#include <zedivi/check/Readable.h>

#include <zedivi/check/PackageView.h>

#include <QtGlobal>

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace zedivi_tool {

QString ShortTypeName(const QString& uri)
{
    QString t = uri.trimmed();
    while (t.endsWith(u'/') || t.endsWith(u'\\'))
        t.chop(1);
    // Without a separator both searches give -1, so the segment below starts at 0 and is the whole
    // text.
    const qsizetype cut = std::max(t.lastIndexOf(u'/'), t.lastIndexOf(u'\\'));
    const QString segment = t.mid(cut + 1);
    return segment.isEmpty() ? QStringLiteral("(no type)") : segment;
}

namespace {

bool IsDigit(QChar c)
{
    // Only ASCII digits count, so CompareNumbers can rank runs of equal length by their code
    // units.
    return c >= u'0' && c <= u'9';
}

// Compares the digit runs starting at a[i] and b[j] by value (leading zeros
// ignored) and moves i and j past them. Negative, zero or positive.
int CompareNumbers(const QString& a, qsizetype& i, const QString& b, qsizetype& j)
{
    // The last digit stays even if it is zero: "000" becomes "0" and still has a digit to compare.
    while (i < a.size() && a[i] == u'0' && i + 1 < a.size() && IsDigit(a[i + 1]))
        ++i;
    while (j < b.size() && b[j] == u'0' && j + 1 < b.size() && IsDigit(b[j + 1]))
        ++j;
    qsizetype ei = i;
    qsizetype ej = j;
    while (ei < a.size() && IsDigit(a[ei]))
        ++ei;
    while (ej < b.size() && IsDigit(b[ej]))
        ++ej;
    int result = 0;
    // With leading zeros gone the longer run is the larger number, "10" over "9", so nothing is
    // converted and no length of run can overflow.
    if (ei - i != ej - j)
        result = ei - i < ej - j ? -1 : 1;
    else
        result = QStringView(a).mid(i, ei - i).compare(QStringView(b).mid(j, ej - j));
    i = ei;
    j = ej;
    return result;
}

} // namespace

bool NaturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const int c = CompareNumbers(a, i, b, j);
            if (c != 0)
                return c < 0;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Texts such as "a01" and "a1" tie in the loop; the plain comparison orders them, so only
    // identical strings are equivalent.
    return a < b;
}

std::vector<ruv::opc::Relationship*> RelationshipsInNaturalOrder(const ruv::opc::RelationshipMap& map)
{
    std::vector<ruv::opc::Relationship*> list = RelationshipList(map);
    std::stable_sort(list.begin(), list.end(), [](const ruv::opc::Relationship* x, const ruv::opc::Relationship* y) {
        return NaturalLess(Text(x->GetId()), Text(y->GetId()));
    });
    return list;
}

int OutputWidth()
{
    if (!isatty(STDOUT_FILENO))
        return 0;
    bool number = false;
    // A positive COLUMNS wins over the size the terminal reports.
    const int columns = qEnvironmentVariable("COLUMNS").toInt(&number);
    if (number && columns > 0)
        return columns;
    winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kTextWidth;
}

QString Counted(long long count, const char* singular, const char* plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? singular : plural));
}

QString Elided(const QString& text, int width)
{
    width = std::max(width, 8);
    if (text.size() <= width)
        return text;
    // The tail gets the odd character: width 10 keeps 7, as 3 in front and 4 behind the dots.
    const qsizetype keep = width - 3;
    const qsizetype head = keep / 2;
    return text.left(head) + QStringLiteral("...") + text.right(keep - head);
}

QString Wrapped(const QString& text, int width, int indent)
{
    // At least 8 columns remain after the indent, so each pass of the loop takes some text.
    width = std::max(width, indent + 8);
    QString out;
    QString rest = text;
    for (bool first = true;; first = false) {
        const QString lead = first ? QString() : QString(indent, u' ');
        const qsizetype room = width - lead.size();
        if (rest.size() <= room)
            return out + lead + rest;
        // Never at the line's own leading spaces, which would leave it empty.
        qsizetype indentation = 0;
        while (indentation < rest.size() && rest[indentation] == u' ')
            ++indentation;
        // The search starts at index room itself, since a space there still leaves a line of
        // exactly room characters; the space is dropped.
        qsizetype cut = rest.lastIndexOf(u' ', room);
        qsizetype next = cut + 1;
        if (cut <= indentation) {
            cut = room;
            // Steps back one unit so that a hard break does not split a surrogate pair.
            if (rest[cut].isLowSurrogate())
                --cut;
            next = cut;
        }
        out += lead + rest.left(cut) + u'\n';
        rest = rest.mid(next);
    }
}

QString Printable(const QString& name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out += c;
            out += name[++i];
        } else if (c.isSurrogate()) {
            out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zedivi_tool
