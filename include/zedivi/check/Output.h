#pragma once

// The output and failure lines of the zedivi command and of every host of
// the check library that reports as the command does.

#include <QString>

#include <string>

namespace zedivi_tool {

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
