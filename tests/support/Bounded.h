#pragma once

// Runs a piece of a test in a forked child whose address space and time are
// bounded, so that an input that would take gigabytes or hang fails the
// test with a report instead of taking the machine or the run with it.
//
// The body runs in the child and returns an empty text when what it saw was
// right, else a description of what was wrong (gtest assertions in the child
// would be lost with it). The parent reports how the child ended, how long it
// took and its peak resident memory.
//
// The address-space limit is the child's size at the fork plus the budget.
// Builds with AddressSanitizer or ThreadSanitizer reserve terabytes of
// shadow address space up front, and valgrind's own mappings count against
// the limit (scripts/memcheck.sh sets ZEDIVI_TEST_UNDER_VALGRIND): there the
// limit is not set and the time is stretched.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bounded {

struct Limits {
    std::size_t memory = std::size_t(256) << 20;        // address space the child may add
    std::chrono::milliseconds time {std::chrono::seconds(20)}; // wall clock, then SIGKILL
};

struct Outcome {
    bool exited = false;        // ended through exit
    int exitCode = -1;
    int signal = 0;             // the signal that ended it, SIGKILL after the time ran out
    bool timedOut = false;
    bool memoryLimited = false; // the address-space limit was in force
    double seconds = 0;
    std::size_t peakKib = 0;    // peak resident set of the child
    std::string message;        // the body's description, or the exception that escaped it

    bool Succeeded() const { return exited && exitCode == 0 && !timedOut; }
    std::string Describe() const;
};

// Exit codes of the child besides 0 (the body returned an empty text).
constexpr int kBodyFailed = 1;
constexpr int kOutOfMemory = 3;   // std::bad_alloc escaped the body
constexpr int kOtherException = 4;

Outcome RunBounded(const std::function<std::string()>& body, const Limits& limits = {});

// Runs a program (argv[0] is its path) under the limits: its address space
// is bounded by limits.memory itself (it starts afresh), its wall clock by
// limits.time. Its standard output and error land in *out and *err (when
// not null; a null out sends the output nowhere, for commands that print
// more than a test should keep); the outcome's exit code is the program's,
// and message says only why it could not be started.
Outcome RunProgramBounded(const std::vector<std::string>& argv, const Limits& limits, std::string* out = nullptr,
                          std::string* err = nullptr);

// The limits as they apply in this build: time stretched under sanitizers and
// valgrind.
Limits Effective(const Limits& limits);

// For EXPECT_TRUE(bounded::WithinBounds(outcome)): succeeded, with the
// report otherwise.
::testing::AssertionResult WithinBounds(const Outcome& outcome);

} // namespace bounded
