#pragma once

// Command-line options, parsed the same way by every command:
// - an argument that starts with "-" and is longer than "-" is an option,
//   up to "--", after which every argument is an operand (so "-- -x.docx"
//   names a file and "-x.docx" alone is an unknown option);
// - an option that takes a value reads it from the next argument, after
//   "=" ("--jobs=4"), or glued to a one-letter option ("-j4");
// - "-" alone is an operand.
// --help and -h are answered before a command runs (see main.cpp).

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <vector>

namespace zedivi_tool {

struct KnownOption {
    const char* name;          // "--json" or "-j"
    const char* alias = nullptr; // another spelling, "--jobs"
    bool takesValue = false;
};

class ParsedOptions {
public:
    bool Has(const char* name) const;
    // The last value given for name (by any of its spellings), or a null
    // string.
    QString Value(const char* name) const;
    // Every value given for name, in the order given (options that may
    // repeat).
    QStringList Values(const char* name) const;
    const QStringList& Operands() const { return operands_; }

private:
    friend std::optional<ParsedOptions> ParseOptions(const char*, const QStringList&,
                                                     std::initializer_list<KnownOption>);
    struct Given {
        QString name;
        QString value;
    };
    std::vector<Given> given_;
    QStringList operands_;
};

// The options and operands of args, or nothing after writing the usage
// error line ("zedivi COMMAND: unknown option '-x'", "... option '-j' needs
// a value"). The caller then returns 2.
std::optional<ParsedOptions> ParseOptions(const char* command, const QStringList& args,
                                          std::initializer_list<KnownOption> known);

struct FindingFilter;

// The linter's controls that check and scan share, for their option lists.
inline constexpr KnownOption kSelectOption {"--select", nullptr, true};
inline constexpr KnownOption kIgnoreOption {"--ignore", nullptr, true};
inline constexpr KnownOption kWarningsAsErrorsOption {"--warnings-as-errors"};

// Their lines of --help.
#define ZEDIVI_FILTER_HELP                                                                                             \
    "  --select ID[,ID...]   only these findings count (ids, or requirements\n"                                        \
    "                        such as M2.4; the option may repeat)\n"                                                \
    "  --ignore ID[,ID...]   these findings never count\n"                                                          \
    "  --warnings-as-errors  a warning that counts fails the file as an error\n"                                    \
    "                        does\n"                                                                                \
    "A finding that does not count is left out of the text and of the totals;\n"                                    \
    "the JSON keeps it, marked \"ignored\": true.\n"

// The filter of --select, --ignore and --warnings-as-errors, or nothing
// after a usage error naming an id that no finding has.
std::optional<FindingFilter> FindingFilterOption(const char* command, const ParsedOptions& options);

// The thread count of -j: the number given (1 to 256), or the number of
// processor cores when not given. Nothing after writing a usage error.
std::optional<int> JobsOption(const char* command, const ParsedOptions& options);

} // namespace zedivi_tool
