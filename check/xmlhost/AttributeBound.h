#pragma once

// A bound on the attributes of one element, checked on the bytes before
// Qt's QXmlStreamReader sees them. That reader compares each attribute of a
// start tag with every earlier one of the same tag, so an element of n
// attributes costs n * n comparisons: a 463 KB element of 200,000
// attributes kept it busy for a minute. The scan counts the attributes of
// every start tag in one pass over the bytes (UTF-8, or UTF-16 told by its
// byte-order mark or its first "<"), and a document past the bound is
// refused before the reader parses it.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>

namespace zedivi_xmlhost {

// Far past any element that Office Open XML defines (the widest have a few
// dozen attributes), and small enough that the reader's check stays cheap
// however the bytes are spent: elements of 1024 attributes, one after the
// other, cost the reader some 64 million comparisons a megabyte.
inline constexpr int kMaxAttributesPerElement = 1024;

// Counts the attributes of each start tag in bytes given piece by piece.
class AttributeCounter {
public:
    // False once an element had more than kMaxAttributesPerElement; the
    // rest of the bytes are then not looked at.
    bool Feed(const char* data, qint64 size);
    bool Exceeded() const { return exceeded_; }
    // "an element with more than 1024 attributes", and the line (from 1)
    // of its start tag.
    QString Reason() const;
    qint64 Line() const { return tagLine_; }

private:
    void Unit(char16_t c);

    enum class State { Text, AfterLt, Tag, Value, EndTag, Bang, Comment, CData, Declaration, Instruction };
    enum class Width { Unknown, Byte, Utf16Le, Utf16Be };
    State state_ = State::Text;
    Width width_ = Width::Unknown;
    unsigned char pending_[2] = {0, 0}; // the first bytes, until the width is known; half a unit after it
    int pendingCount_ = 0;
    char16_t quote_ = 0;
    int run_ = 0; // "-" before ">" in a comment, "]" in a CDATA section, "?" in an instruction
    int attributes_ = 0;
    qint64 line_ = 1;
    qint64 tagLine_ = 1;
    bool exceeded_ = false;
};

// Whether xml is within the bound; *counter (when not null) receives the
// counter that says why not.
bool WithinAttributeBound(const QByteArray& xml, AttributeCounter* counter = nullptr);

// Reads another device through an AttributeCounter: the data stops (an
// end, as far as a reader sees) at the first element past the bound, and
// Exceeded() then says so.
class AttributeBoundDevice final : public QIODevice {
public:
    // source stays the caller's; opens itself for reading.
    explicit AttributeBoundDevice(QIODevice& source);

    bool isSequential() const override { return true; }
    const AttributeCounter& Counter() const { return counter_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& source_;
    AttributeCounter counter_;
};

} // namespace zedivi_xmlhost
