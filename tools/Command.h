#pragma once

// The zedivi tool's subcommands. Each lives in its own cmd_*.cpp and
// registers itself with ZEDIVI_COMMAND; main() dispatches by name.
//
// Exit statuses: 0 success, 1 the operation failed (unreadable or bad
// input: one line on stderr says what), 2 bad usage.

#include <zedivi/check/Output.h>

#include <QString>
#include <QStringList>

namespace zedivi_tool {

struct Command {
    const char* name;
    const char* summary; // one line for `zedivi --help`
    const char* help;    // the full text for `zedivi NAME --help`
    int (*run)(const QStringList& args); // arguments after the name
};

void RegisterCommand(const Command& command);

struct CommandRegistrar {
    explicit CommandRegistrar(const Command& command) { RegisterCommand(command); }
};

#define ZEDIVI_COMMAND_CONCAT2(a, b) a##b
#define ZEDIVI_COMMAND_CONCAT(a, b) ZEDIVI_COMMAND_CONCAT2(a, b)
#define ZEDIVI_COMMAND(...)                                                                                            \
    static const ::zedivi_tool::CommandRegistrar ZEDIVI_COMMAND_CONCAT(zediviCommand_, __LINE__)(                      \
        ::zedivi_tool::Command(__VA_ARGS__))

} // namespace zedivi_tool
