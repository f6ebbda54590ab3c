#include "support/Bounded.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BOUNDED_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BOUNDED_SANITIZER 1
#endif
#endif

namespace bounded {

namespace {

bool CanLimitAddressSpace()
{
#ifdef BOUNDED_SANITIZER
    return false;
#else
    return !zedivi_test::UnderValgrind();
#endif
}

// The child's virtual size now, from /proc/self/statm (in pages).
std::size_t CurrentAddressSpace()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long pages = 0;
    if (std::fscanf(statm, "%lu", &pages) != 1)
        pages = 0;
    std::fclose(statm);
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void RunChild(const std::function<std::string()>& body, const Limits& limits, int report)
{
    rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (CanLimitAddressSpace()) {
        const rlim_t cap = static_cast<rlim_t>(CurrentAddressSpace() + limits.memory);
        rlimit space {cap, cap};
        if (setrlimit(RLIMIT_AS, &space) != 0)
            _exit(kOtherException);
    }
    int code = 0;
    std::string message;
    try {
        message = body();
        code = message.empty() ? 0 : kBodyFailed;
    } catch (const std::bad_alloc&) {
        message = "out of memory (std::bad_alloc)";
        code = kOutOfMemory;
    } catch (const std::exception& e) {
        message = std::string("exception: ") + e.what();
        code = kOtherException;
    } catch (...) {
        message = "an exception of unknown type";
        code = kOtherException;
    }
    WriteAll(report, message);
    close(report);
    // No static destructors or atexit handlers of the parent's program.
    _exit(code);
}

// Waits for child until deadline (then kills it), gathering what it writes
// to report (closed here) and how it ended.
void Await(pid_t child, int report, std::chrono::steady_clock::time_point deadline,
           std::chrono::steady_clock::time_point start, Outcome& outcome)
{
    int status = 0;
    rusage usage {};
    bool reaped = false;
    bool pipeOpen = true;
    while (!reaped) {
        if (pipeOpen) {
            pollfd pending {report, POLLIN, 0};
            if (poll(&pending, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t n = read(report, buffer, sizeof buffer);
                if (n > 0)
                    outcome.message.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    pipeOpen = false;
            }
        } else {
            usleep(20000);
        }
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) {
            reaped = true;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            outcome.timedOut = true;
            kill(child, SIGKILL);
            while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            reaped = true;
        }
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // What the child wrote just before it ended.
    for (char buffer[4096];;) {
        const ssize_t n = read(report, buffer, sizeof buffer);
        if (n <= 0)
            break;
        outcome.message.append(buffer, static_cast<std::size_t>(n));
    }
    close(report);
    outcome.peakKib = static_cast<std::size_t>(usage.ru_maxrss);
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
}

} // namespace

Limits Effective(const Limits& limits)
{
    Limits effective = limits;
#ifdef BOUNDED_SANITIZER
    effective.time *= 5;
#endif
    if (zedivi_test::UnderValgrind())
        effective.time *= 40;
    return effective;
}

namespace {

// Forks a child that runs child(report), which never returns, and waits
// for it within limits; report is the pipe whose text becomes the
// outcome's message.
Outcome Supervise(const Limits& limits, int pipeFlags, const std::function<void(int report)>& child)
{
    Outcome outcome;
    outcome.memoryLimited = CanLimitAddressSpace();
    int fds[2];
    if (pipe2(fds, pipeFlags) != 0) {
        outcome.message = "pipe failed";
        return outcome;
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.message = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        close(fds[0]);
        child(fds[1]);
        _exit(127);
    }
    close(fds[1]);
    Await(pid, fds[0], start + limits.time, start, outcome);
    return outcome;
}

} // namespace

Outcome RunBounded(const std::function<std::string()>& body, const Limits& requested)
{
    const Limits limits = Effective(requested);
    return Supervise(limits, 0, [&](int report) { RunChild(body, limits, report); });
}

Outcome RunProgramBounded(const std::vector<std::string>& argv, const Limits& requested, std::string* out,
                          std::string* err)
{
    const Limits limits = Effective(requested);
    if (argv.empty()) {
        Outcome nothing;
        nothing.message = "nothing to run";
        return nothing;
    }
    zedivi_test::TempDir dir;
    const std::string outPath = dir.File("out");
    const std::string errPath = dir.File("err");
    // The pipe closes on exec: only a failure to start writes to it.
    const Outcome outcome = Supervise(limits, O_CLOEXEC, [&](int report) {
        if (!std::freopen(out ? outPath.c_str() : "/dev/null", "wb", stdout) ||
            !std::freopen(errPath.c_str(), "wb", stderr))
            _exit(127);
        rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (CanLimitAddressSpace()) {
            const rlimit space {static_cast<rlim_t>(limits.memory), static_cast<rlim_t>(limits.memory)};
            setrlimit(RLIMIT_AS, &space);
        }
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (std::string& a : copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        WriteAll(report, "cannot run " + argv[0] + ": " + std::strerror(errno));
    });
    if (out)
        *out = zedivi_test::ReadFile(outPath);
    if (err)
        *err = zedivi_test::ReadFile(errPath);
    return outcome;
}

std::string Outcome::Describe() const
{
    std::ostringstream s;
    if (timedOut)
        s << "killed when its time ran out";
    else if (exited)
        s << "exited with " << exitCode;
    else
        s << "ended by signal " << signal << " (" << strsignal(signal) << ")";
    s << " after " << seconds << " s, peak " << peakKib / 1024 << " MiB resident";
    if (!memoryLimited)
        s << " (address space not limited in this build)";
    if (!message.empty())
        s << ": " << message;
    return s.str();
}

::testing::AssertionResult WithinBounds(const Outcome& outcome)
{
    if (outcome.Succeeded())
        return ::testing::AssertionSuccess() << outcome.Describe();
    return ::testing::AssertionFailure() << outcome.Describe();
}

} // namespace bounded
