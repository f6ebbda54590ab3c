#include <zedivi/check/Reading.h>

#include <exception>

namespace zedivi_tool {

namespace {

// Names are implicitly shared: entering a scope copies no text, so keeping
// a name while an allocation failure unwinds allocates nothing.
thread_local QString current;
thread_local QString left; // by an exception

} // namespace

ReadingScope::ReadingScope(const QString& what) : previous_(current), exceptions_(std::uncaught_exceptions())
{
    current = what;
}

ReadingScope::~ReadingScope()
{
    if (std::uncaught_exceptions() > exceptions_ && left.isNull())
        left = current;
    current.swap(previous_);
}

QString CurrentReading(const QString& fallback)
{
    QString name;
    name.swap(left);
    if (name.isEmpty())
        name = current;
    return name.isEmpty() ? fallback : name;
}

QString OutOfMemoryText(const QString& fallback)
{
    return QStringLiteral("out of memory reading %1").arg(CurrentReading(fallback));
}

} // namespace zedivi_tool
