#include "Options.h"

#include <zedivi/check/Findings.h>

#include "Command.h"

#include <QThread>

#include <cstring>

namespace zedivi_tool {

namespace {

const KnownOption* FindKnown(std::initializer_list<KnownOption> known, QStringView name)
{
    for (const KnownOption& option : known) {
        if (name == QLatin1String(option.name) || (option.alias && name == QLatin1String(option.alias)))
            return &option;
    }
    return nullptr;
}

bool IsOption(const QString& arg)
{
    return arg.size() > 1 && arg.startsWith(u'-');
}

} // namespace

bool ParsedOptions::Has(const char* name) const
{
    for (const Given& g : given_) {
        if (g.name == QLatin1String(name))
            return true;
    }
    return false;
}

QString ParsedOptions::Value(const char* name) const
{
    QString value;
    for (const Given& g : given_) {
        if (g.name == QLatin1String(name))
            value = g.value;
    }
    return value;
}

QStringList ParsedOptions::Values(const char* name) const
{
    QStringList values;
    for (const Given& g : given_) {
        if (g.name == QLatin1String(name))
            values << g.value;
    }
    return values;
}

std::optional<ParsedOptions> ParseOptions(const char* command, const QStringList& args,
                                          std::initializer_list<KnownOption> known)
{
    ParsedOptions parsed;
    bool operandsOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (operandsOnly || !IsOption(arg)) {
            parsed.operands_ << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            operandsOnly = true;
            continue;
        }
        QString name = arg;
        QString value;
        bool hasValue = false;
        const qsizetype equals = arg.indexOf(u'=');
        if (arg.startsWith(QLatin1String("--")) && equals > 2) {
            name = arg.left(equals);
            value = arg.mid(equals + 1);
            hasValue = true;
        }
        const KnownOption* option = FindKnown(known, name);
        // "-j4": a one-letter option with its value glued on.
        if (!option && !arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            const KnownOption* shortKnown = FindKnown(known, arg.left(2));
            if (shortKnown && shortKnown->takesValue) {
                option = shortKnown;
                name = arg.left(2);
                value = arg.mid(2);
                hasValue = true;
            }
        }
        if (!option) {
            UsageError(command, QStringLiteral("unknown option '%1'").arg(arg));
            return std::nullopt;
        }
        if (!option->takesValue && hasValue) {
            UsageError(command, QStringLiteral("option '%1' takes no value").arg(name));
            return std::nullopt;
        }
        if (option->takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                UsageError(command, QStringLiteral("option '%1' needs a value").arg(name));
                return std::nullopt;
            }
            value = args[++i];
        }
        parsed.given_.push_back({QString::fromLatin1(option->name), value});
    }
    return parsed;
}

std::optional<int> JobsOption(const char* command, const ParsedOptions& options)
{
    if (!options.Has("-j"))
        return std::max(1, QThread::idealThreadCount());
    bool ok = false;
    const int jobs = options.Value("-j").toInt(&ok);
    if (!ok || jobs < 1 || jobs > 256) {
        UsageError(command, QStringLiteral("-j needs a number of threads from 1 to 256, not '%1'")
                                .arg(options.Value("-j")));
        return std::nullopt;
    }
    return jobs;
}

namespace {

QStringList Keys(const QStringList& values)
{
    QStringList keys;
    for (const QString& value : values) {
        for (const QString& key : value.split(u',', Qt::SkipEmptyParts))
            keys << key.trimmed();
    }
    return keys;
}

} // namespace

std::optional<FindingFilter> FindingFilterOption(const char* command, const ParsedOptions& options)
{
    FindingFilter filter;
    filter.select = Keys(options.Values(kSelectOption.name));
    filter.ignore = Keys(options.Values(kIgnoreOption.name));
    filter.warningsAsErrors = options.Has(kWarningsAsErrorsOption.name);
    const QString unknown = UnknownFindingKey(filter.select + filter.ignore);
    if (!unknown.isNull()) {
        UsageError(command, QStringLiteral("no finding has the id '%1'").arg(unknown));
        return std::nullopt;
    }
    return filter;
}

} // namespace zedivi_tool
