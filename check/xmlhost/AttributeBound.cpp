/*
 * Counts attributes with a small state machine that knows just enough XML to tell start tags from
 * other markup. Feed turns bytes into character units and hands each to Unit, which moves between
 * states and sets exceeded_ at the bound. All state lives in the counter, so a document may be
 * split anywhere between calls. AttributeBoundDevice feeds it whatever a reader pulls through.
 */
#include "check/xmlhost/AttributeBound.h"

namespace zedivi_xmlhost {

bool AttributeCounter::Feed(const char* data, qint64 size)
{
    for (qint64 i = 0; i < size && !exceeded_; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (width_ == Width::Byte) {
            Unit(byte);
            continue;
        }
        // A half unit stays in pending_ across calls, so a UTF-16 character split between two
        // pieces is still joined.
        pending_[pendingCount_++] = byte;
        if (pendingCount_ < 2)
            continue;
        pendingCount_ = 0;
        if (width_ == Width::Unknown) {
            const unsigned char a = pending_[0];
            const unsigned char b = pending_[1];
            if ((a == 0xFF && b == 0xFE) || (a == '<' && b == 0))
                width_ = Width::Utf16Le;
            else if ((a == 0xFE && b == 0xFF) || (a == 0 && b == '<'))
                width_ = Width::Utf16Be;
            else
                width_ = Width::Byte;
            // The two bytes held back to tell the width are characters of their own here, so both
            // must still be counted.
            if (width_ == Width::Byte) {
                Unit(a);
                Unit(b);
                continue;
            }
        }
        Unit(width_ == Width::Utf16Le ? static_cast<char16_t>(pending_[0] | (pending_[1] << 8))
                                      : static_cast<char16_t>((pending_[0] << 8) | pending_[1]));
    }
    return !exceeded_;
}

void AttributeCounter::Unit(char16_t c)
{
    if (c == u'\n')
        ++line_;
    switch (state_) {
    case State::Text:
        if (c == u'<')
            state_ = State::AfterLt;
        break;
    case State::AfterLt:
        if (c == u'!') {
            state_ = State::Bang;
        } else if (c == u'?') {
            state_ = State::Instruction;
            // A closed comment leaves its run_ behind, which would otherwise let the first ">" end
            // this instruction.
            run_ = 0;
        } else if (c == u'/') {
            state_ = State::EndTag;
        } else {
            state_ = State::Tag;
            attributes_ = 0;
            tagLine_ = line_;
        }
        break;
    case State::Tag:
        if (c == u'"' || c == u'\'') {
            quote_ = c;
            state_ = State::Value;
        } else if (c == u'=') {
            // Values are skipped in their own state, so each "=" seen here stands for one
            // attribute; the 1025th trips the bound.
            if (++attributes_ > kMaxAttributesPerElement)
                exceeded_ = true;
        } else if (c == u'>') {
            state_ = State::Text;
        }
        break;
    case State::Value:
        if (c == quote_)
            state_ = State::Tag;
        break;
    case State::EndTag:
    case State::Declaration:
        if (c == u'>')
            state_ = State::Text;
        break;
    case State::Bang:
        run_ = 0;
        state_ = c == u'-' ? State::Comment : c == u'[' ? State::CData : State::Declaration;
        break;
    case State::Comment:
    case State::CData:
    case State::Instruction: {
        const char16_t closer = state_ == State::Comment ? u'-' : state_ == State::CData ? u']' : u'?';
        const int needed = state_ == State::Instruction ? 1 : 2;
        // A longer run closes too: "]]]>" reaches run_ 3 and ends the CDATA section, while "]>"
        // has only 1 and stays inside.
        if (c == u'>' && run_ >= needed)
            state_ = State::Text;
        else if (c == closer)
            ++run_;
        else
            run_ = 0;
        break;
    }
    }
}

QString AttributeCounter::Reason() const
{
    return QStringLiteral("an element with more than %1 attributes").arg(kMaxAttributesPerElement);
}

bool WithinAttributeBound(const QByteArray& xml, AttributeCounter* counter)
{
    AttributeCounter local;
    AttributeCounter& used = counter ? *counter : local;
    return used.Feed(xml.constData(), xml.size());
}

AttributeBoundDevice::AttributeBoundDevice(QIODevice& source) : source_(source)
{
    open(QIODevice::ReadOnly);
}

qint64 AttributeBoundDevice::readData(char* data, qint64 maxSize)
{
    if (counter_.Exceeded())
        return -1;
    const qint64 read = source_.read(data, maxSize);
    // Zero means no data for now and is passed on only while the source is not at its end;
    // otherwise -1 ends the reading.
    if (read <= 0)
        return read == 0 && !source_.atEnd() ? 0 : -1;
    // The whole piece is withheld, including what precedes the offending tag, though earlier
    // pieces have already gone to the reader.
    if (!counter_.Feed(data, read))
        return -1;
    return read;
}

} // namespace zedivi_xmlhost
