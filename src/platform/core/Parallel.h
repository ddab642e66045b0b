#pragma once
// Work spread over a few threads: independent items (frames, pictures,
// slices of pixels) each done once, the caller's thread among the workers.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kelmora {

// Threads a job of count items gets: at most MaxThreads and the cores there are.
inline constexpr std::size_t MaxThreads = 8;
inline std::size_t ThreadsFor(std::size_t count) {
    return std::min<std::size_t>({count, MaxThreads, std::max(1u, std::thread::hardware_concurrency())});
}

// work(i) for every i below count, items taken in order as threads come
// free. The first exception work throws stops the items not yet taken and
// is rethrown here once every thread has stopped.
template <class TWork>
void ParallelFor(std::size_t count, TWork&& work) {
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    auto run = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failing);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        }
    };
    const std::size_t threads = ThreadsFor(count);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace kelmora
