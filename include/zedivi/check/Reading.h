#pragma once

// What the current thread is reading, for the one line the tool writes
// when memory runs out ("out of memory reading word/document.xml").

#include <QString>

namespace zedivi_tool {

// Names what the thread reads while the scope lives; scopes nest. A scope
// left by an exception keeps its name for CurrentReading (the innermost one
// wins), since the handler runs after every scope has been left.
class ReadingScope {
public:
    explicit ReadingScope(const QString& what);
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    QString previous_;
    int exceptions_;
};

// The name of the innermost scope that an exception left (then forgotten),
// else of the innermost live scope, else fallback.
QString CurrentReading(const QString& fallback);

// "out of memory reading " and CurrentReading(fallback).
QString OutOfMemoryText(const QString& fallback);

} // namespace zedivi_tool
