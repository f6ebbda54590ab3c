#pragma once

// A unified diff of two texts, line by line, for `zedivi diff`.

#include <QByteArray>

namespace zedivi_tool {

struct UnifiedDiff {
    bool equal = false;
    bool tooLarge = false; // the texts differ in more lines than the diff will track
    QByteArray text;       // "--- ", "+++ ", then "@@" hunks; empty when equal or too large
};

// The shortest edit script between the lines of a and b (Myers' algorithm,
// after their common head and tail are set aside), as hunks with context
// lines of context around each change. Work and memory grow with the
// square of the number of differing lines, so past maxEdits differing
// lines (or past a bound on the work) the diff gives up and says so.
// Besides the texts it holds four bytes and one step of the script for
// each line, and the differing lines interned.
UnifiedDiff MakeUnifiedDiff(const QByteArray& a, const QByteArray& b, const QByteArray& labelA,
                            const QByteArray& labelB, int context = 3, int maxEdits = 2000);

} // namespace zedivi_tool
