#pragma once

// The zedivi tool's subcommands. Each lives in its own cmd_*.cpp and
// registers itself with ZEDIVI_COMMAND; main() dispatches by name.
//
// Exit statuses: 0 success, 1 the operation failed (unreadable or bad
// input: one line on stderr says what), 2 bad usage.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>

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

// Writes text as UTF-8 to standard output / standard error.
void Out(const QString& text);
void Err(const QString& text);

// Text as the bytes that the file system and the terminal take: UTF-8, with
// the bytes of a file name that were not UTF-8 (which FromArgument carries
// as surrogate escapes) back as themselves.
std::string LocalBytes(const QString& text);

// "zedivi NAME: message" on stderr, then returns 2 (bad usage) or 1 (failure).
int UsageError(const char* command, const QString& message);
int Failure(const char* command, const QString& message);

} // namespace zedivi_tool
