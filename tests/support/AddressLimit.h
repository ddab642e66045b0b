#pragma once
// Runs a piece of a test in a child process whose address space is capped
// (RLIMIT_AS) at what the test process maps now plus a budget: a step that
// would claim more fails there instead of taking the machine's memory.
// Sanitizers reserve huge shadow mappings, so under them the check is skipped.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace kelmora::addresslimit {

inline bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Bytes of address space the process maps now (VmSize).
inline std::int64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::int64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// The exit status of step run in a child allowed budget bytes more than the
// process maps now: step's own value, 100 for an exception that escaped it
// (out of memory included), 128 + signal when killed; -1 when no child
// could be made.
inline int StatusUnderLimit(std::int64_t budget, const std::function<int()>& step) {
    const std::int64_t mapped = MappedBytes();
    if (mapped < 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const rlimit limit{rlim_t(mapped + budget), rlim_t(mapped + budget)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
        int code = 100;
        try {
            code = step();
        } catch (...) {}
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace kelmora::addresslimit
