#include "LineDiff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zedivi_tool {

namespace {

// The lines of a text as where each begins, four bytes a line, instead of
// a copy of each: the text itself is all that holds their characters. A
// final newline ends the last line rather than starting an empty one.
class Lines {
public:
    explicit Lines(const QByteArray& text) : text_(text)
    {
        const qsizetype size = text.size();
        starts_.reserve(static_cast<std::size_t>(text.count('\n')) + 2);
        for (qsizetype at = 0; at < size;) {
            starts_.push_back(static_cast<std::uint32_t>(at));
            const qsizetype newline = text.indexOf('\n', at);
            at = newline < 0 ? size : newline + 1;
        }
        starts_.push_back(static_cast<std::uint32_t>(size));
    }

    qsizetype size() const { return static_cast<qsizetype>(starts_.size()) - 1; }

    std::string_view operator[](qsizetype i) const
    {
        const std::size_t begin = starts_[static_cast<std::size_t>(i)];
        std::size_t end = starts_[static_cast<std::size_t>(i) + 1];
        if (end > begin && text_[static_cast<qsizetype>(end) - 1] == '\n')
            --end;
        return std::string_view(text_.constData() + begin, end - begin);
    }

private:
    const QByteArray& text_;
    std::vector<std::uint32_t> starts_;
};

// Lines are offsets of four bytes.
constexpr qsizetype kMaxDiffedTextBytes = qsizetype(0xFFFFFFFFu);

void Append(QByteArray& out, char mark, std::string_view line)
{
    out += mark;
    out.append(line.data(), static_cast<qsizetype>(line.size()));
    out += '\n';
}

enum class Op { Keep, Remove, Add };

// Myers' greedy forward search keeping, for each number of edits d, the
// furthest-reaching x of each diagonal k in [-d, d]; the trace is then
// walked back from the end to recover the script. Lines are compared as
// numbers interned beforehand.
bool ShortestScript(const std::vector<int>& a, const std::vector<int>& b, int maxEdits, std::vector<Op>* script)
{
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    const int limit = std::min(n + m, maxEdits);
    std::vector<std::vector<int>> trace;
    std::vector<int> v(2 * static_cast<std::size_t>(limit) + 3, 0);
    const int offset = limit + 1;
    int found = -1;
    // Time grows with the lines times the edits; a budget keeps a large
    // part with many changes from taking minutes.
    long long budget = 200'000'000;
    for (int d = 0; d <= limit && found < 0 && budget > 0; ++d) {
        budget -= 2 * d + 1;
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                    : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
                --budget;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    if (found < 0)
        return false;

    std::vector<Op> reversed;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& prev = trace[d - 1]; // indexes k + (d - 1)
        const auto at = [&prev, d](int k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
        const int k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = at(prevK);
        const int prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            reversed.push_back(Op::Keep);
            --x;
            --y;
        }
        reversed.push_back(down ? Op::Add : Op::Remove);
        x = prevX;
        y = prevY;
    }
    while (x > 0 && y > 0) {
        reversed.push_back(Op::Keep);
        --x;
        --y;
    }
    script->assign(reversed.rbegin(), reversed.rend());
    return true;
}

QByteArray Range(int start, int count)
{
    // A hunk that removes or adds everything names the line before it.
    const int first = count == 0 ? start : start + 1;
    return count == 1 ? QByteArray::number(first) : QByteArray::number(first) + ',' + QByteArray::number(count);
}

} // namespace

UnifiedDiff MakeUnifiedDiff(const QByteArray& a, const QByteArray& b, const QByteArray& labelA,
                            const QByteArray& labelB, int context, int maxEdits)
{
    UnifiedDiff result;
    if (a == b) {
        result.equal = true;
        return result;
    }
    if (a.size() > kMaxDiffedTextBytes || b.size() > kMaxDiffedTextBytes) {
        result.tooLarge = true;
        return result;
    }
    const Lines left(a);
    const Lines right(b);

    qsizetype head = 0;
    while (head < left.size() && head < right.size() && left[head] == right[head])
        ++head;
    qsizetype tail = 0;
    while (tail < left.size() - head && tail < right.size() - head
           && left[left.size() - 1 - tail] == right[right.size() - 1 - tail])
        ++tail;
    if (head == left.size() && head == right.size()) {
        // The same lines, told apart only by a final newline.
        result.equal = true;
        return result;
    }

    std::unordered_map<std::string_view, int> ids;
    const auto intern = [&ids](std::string_view line) {
        return ids.emplace(line, static_cast<int>(ids.size())).first->second;
    };
    std::vector<int> x;
    std::vector<int> y;
    for (qsizetype i = head; i < left.size() - tail; ++i)
        x.push_back(intern(left[i]));
    for (qsizetype i = head; i < right.size() - tail; ++i)
        y.push_back(intern(right[i]));
    std::vector<Op> middle;
    if (!ShortestScript(x, y, maxEdits, &middle)) {
        result.tooLarge = true;
        return result;
    }
    std::vector<Op> script(static_cast<std::size_t>(head), Op::Keep);
    script.insert(script.end(), middle.begin(), middle.end());
    script.insert(script.end(), static_cast<std::size_t>(tail), Op::Keep);

    // Each change with up to context kept lines either side; changes closer
    // than twice the context share a hunk.
    result.text = "--- " + labelA + "\n+++ " + labelB + "\n";
    const std::size_t total = script.size();
    std::size_t i = 0;
    int ai = 0; // lines of a and b before script[i]
    int bi = 0;
    while (i < total) {
        if (script[i] == Op::Keep) {
            ++i;
            ++ai;
            ++bi;
            continue;
        }
        std::size_t start = i;
        int startA = ai;
        int startB = bi;
        for (int c = 0; c < context && start > 0 && script[start - 1] == Op::Keep; ++c) {
            --start;
            --startA;
            --startB;
        }
        std::size_t end = i; // one past the hunk's last change
        std::size_t j = i;
        int keptRun = 0;
        while (j < total) {
            if (script[j] == Op::Keep) {
                if (++keptRun > 2 * context)
                    break;
            } else {
                keptRun = 0;
                end = j + 1;
            }
            ++j;
        }
        const std::size_t stop = std::min(total, end + static_cast<std::size_t>(context));
        QByteArray body;
        int countA = 0;
        int countB = 0;
        int la = startA;
        int lb = startB;
        for (std::size_t s = start; s < stop; ++s) {
            switch (script[s]) {
            case Op::Keep:
                Append(body, ' ', left[la++]);
                ++countA;
                ++countB;
                lb++;
                break;
            case Op::Remove:
                Append(body, '-', left[la++]);
                ++countA;
                break;
            case Op::Add:
                Append(body, '+', right[lb++]);
                ++countB;
                break;
            }
        }
        result.text += "@@ -" + Range(startA, countA) + " +" + Range(startB, countB) + " @@\n" + body;
        i = stop;
        ai = la;
        bi = lb;
    }
    return result;
}

} // namespace zedivi_tool
