#include "runtime/runtime.hpp"

#include <algorithm>
#include <csignal>

namespace korimel::runtime {

namespace {
unsigned pick_workers(unsigned requested) {
    if (requested) return requested;
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores / 2, 2u, 4u);
}
}  // namespace

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
    // A peer that closes its end of a pipe or socket must give an error, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    unsigned n = pick_workers(worker_threads);
    workers_.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    if (stopped_.exchange(true)) return;
    guard_.reset();
    io_.stop();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    blocking_.stop();
    blocking_.join();
}

}  // namespace korimel::runtime
