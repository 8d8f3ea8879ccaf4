// Shared by the update tests: the signed vectors, a loopback release server, an update state
// whose phases are recorded, and running coroutines to completion.
#pragma once

#include <httplib.h>

#include <asio.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korimel/api/http_client.hpp"
#include "korimel/updates/state.hpp"
#include "runtime/runtime.hpp"

namespace updates_test {

inline std::string vector_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(KORIMEL_UPDATES_VECTORS) / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string base64(std::string_view bytes);

// The key that signed the vectors, in the updater key's form.
inline std::string release_key() { return base64(vector_file("release.pub")); }

// The update status after a download that found no release for this computer.
inline const std::string kFailedUnavailable = R"({"phase":"failed","step":"download","reason":"unavailable"})";

// An httplib server on a free loopback port, run on its own thread.
class LoopbackServer {
public:
    httplib::Server server;
    LoopbackServer() = default;
    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::atomic<int> requests{0};

private:
    int port_ = 0;
    std::thread thread_;
};

// Every phase the state published, as the page reads it.
struct PhaseLog {
    std::mutex mutex;
    std::vector<std::string> phases;
    korimel::updates::UpdateState::Notifier notifier() {
        return [this](const nlohmann::ordered_json& phase) {
            std::lock_guard lock(mutex);
            phases.push_back(phase.dump());
        };
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return phases;
    }
};

inline std::shared_ptr<korimel::HttpClient> plain_http_client() {
    korimel::HttpClientSettings settings;
    settings.user_agent = "Korimel-Desktop/0.3.0";
    settings.https_only = false;
    settings.connect_timeout = std::chrono::milliseconds(2000);
    return *korimel::HttpClient::create(settings);
}

template <class T>
T run(korimel::runtime::Runtime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

// A fresh folder under the system's temporary folder (or under `parent`), removed at the end.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name,
                     const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        path = parent / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
};

}  // namespace updates_test
