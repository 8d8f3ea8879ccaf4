// Shared by the service tests: the stand-in service with its account, a private Secret
// Service (dbus-daemon + gnome-keyring), and running coroutines to completion.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "korimel/api/request.hpp"
#include "korimel/auth/session.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/standin_service.hpp"

namespace service_test {

using Child = korimel::testing::ChildProcess;

// The stand-in service with the ready-made account below.
class Standin : public korimel::testing::StandinService {
public:
    explicit Standin(std::vector<std::string> extra_args = {});
    std::string verification_code(const std::string& registration_id);
};

inline constexpr const char* kEmail = "artist@korimel.test";
inline constexpr const char* kPassword = "correct horse";

// Runs `task` on `runtime` and waits for its result.
template <class T>
T run(korimel::runtime::Runtime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

// A connection to `base` with a short wait to connect, so failures show in well under a second.
// The idle limit of an exchange lies past the hang limit unless a test is about it.
korimel::ServiceConnection connect(const std::string& base,
                                   std::chrono::milliseconds idle = korimel::testing::beyond_hang_limit());

// A session store on the stand-in with an in-memory credential store; counts expiry events.
struct SessionFixture {
    explicit SessionFixture(const std::string& base, korimel::SessionTiming timing = {},
                            korimel::SessionStore::Clock clock = &korimel::unix_now_secs,
                            std::chrono::milliseconds idle = korimel::testing::beyond_hang_limit());
    std::shared_ptr<korimel::platform::MemoryCredentialStore> store =
        std::make_shared<korimel::platform::MemoryCredentialStore>();
    std::shared_ptr<std::atomic<int>> expired = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<korimel::SessionStore> session;
};

using korimel::testing::LogCapture;

// A private session bus with gnome-keyring serving the Secret Service, for this process.
// Started once, on first use; later uses share it.
void ensure_private_keyring();

}  // namespace service_test
