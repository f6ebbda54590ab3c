#pragma once

// The one JSON writer of the tool. Every command's --json output goes
// through it, so the style is the same everywhere:
// - a command over one input prints one object, indented by two spaces,
//   followed by a newline (JsonStyle::Pretty);
// - a command over many items (scan, entries, uri, vocab) prints one compact
//   object per line, JSON Lines (JsonStyle::Line);
// - members come out in the order they were added;
// - name tokens are numbers, with the same value as "0x" and eight upper-case
//   hexadecimal digits in a member whose name ends in "Hex" beside them
//   (Token());
// - text is UTF-8; control characters are escaped, nothing else is.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace zedivi_tool {

enum class JsonStyle { Pretty, Line };

class JsonWriter {
public:
    explicit JsonWriter(JsonStyle style) : style_(style) {}

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The member name of the next value; only inside an object.
    JsonWriter& Key(QStringView name);

    JsonWriter& Value(QStringView text);
    JsonWriter& Value(const QString& text) { return Value(QStringView(text)); }
    JsonWriter& Value(const char* utf8);
    // Without it a u"..." literal would convert to bool, not to text.
    JsonWriter& Value(const char16_t* text) { return Value(QStringView(text)); }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    JsonWriter& Value(T number)
    {
        if constexpr (std::is_signed_v<T>)
            return Signed(static_cast<long long>(number));
        else
            return Unsigned(static_cast<unsigned long long>(number));
    }
    JsonWriter& Value(double number);
    JsonWriter& Value(bool flag);
    JsonWriter& Null();
    // Shorthands for a member: Key(name) then the value.
    template <class T>
    JsonWriter& Member(QStringView name, const T& value)
    {
        Key(name);
        return Value(value);
    }
    // name: the token as a number, nameHex: "0x%08X".
    JsonWriter& Token(QStringView name, std::uint32_t token);

    // The text written so far, ended by a newline once the outermost value
    // is complete.
    QString Text() const;
    // Text(), after which the writer holds nothing written: a long output
    // goes out in pieces while the writer keeps its place.
    QString TakeText();

private:
    JsonWriter& Signed(long long number);
    JsonWriter& Unsigned(unsigned long long number);
    void BeforeValue();
    void Close(QChar bracket);
    void NewLine();

    struct Level {
        bool object;
        bool empty = true;
    };
    JsonStyle style_;
    QString out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

// "0x0000007B".
QString TokenHex(std::uint32_t token);

// text as a JSON string, quotes included, escaped as the writer escapes it;
// text output uses it to show values with control characters visible.
QString JsonQuoted(QStringView text);

} // namespace zedivi_tool
