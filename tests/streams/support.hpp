// What the stream, proxy and preview tests share: the stand-in service on loopback, a runtime
// to run coroutines on, a signed-in session, and a fake window shell whose channels record.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/state.hpp"
#include "platform/credentials.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_app_handle.hpp"
#include "support/standin_service.hpp"

namespace streams_test {

using Json = nlohmann::json;

// The stand-in service with the ready-made account below.
class StandinProcess : public korimel::testing::StandinService {
public:
    explicit StandinProcess(std::vector<std::string> extra_args = {});
};

using korimel::testing::FakeAppHandle;
using korimel::testing::FakeChannel;

// A page channel as `api_stream_run_events` is handed one, for tests that run the stream reader
// itself: its frames are held to the declared message type all the same.
inline std::shared_ptr<FakeChannel> stream_channel() {
    return korimel::testing::channel_of("api_stream_run_events", "channel");
}

// Waits until the page channel `id` holds `count` messages; false when they never come.
bool wait_for_messages(const FakeAppHandle& app, const std::string& id, std::size_t count);

// A runtime, a session store on the stand-in, the application state and a dispatcher.
class Harness {
public:
    // `exchange_idle`: the client's idle limit of an exchange (30 s in the program).
    explicit Harness(const StandinProcess& standin, std::chrono::milliseconds exchange_idle = std::chrono::seconds(30));
    ~Harness();

    // Signs in as the stand-in's ready-made account and keeps the tokens.
    void sign_in();

    template <class T>
    T run(asio::awaitable<T> task) {
        auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
        if (!korimel::testing::arrives(future)) throw std::runtime_error("the task did not finish");
        return future.get();
    }

    // Dispatches a command as the main window would; the future gives its answer.
    std::future<korimel::commands::Answer> dispatch(const std::string& name, Json args);
    korimel::commands::Answer call(const std::string& name, Json args);

    korimel::runtime::Runtime runtime{2, 2};
    std::shared_ptr<korimel::platform::MemoryCredentialStore> credentials =
        std::make_shared<korimel::platform::MemoryCredentialStore>();
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
    std::shared_ptr<korimel::SessionStore> session;
    std::shared_ptr<korimel::Korimel> ko = std::make_shared<korimel::Korimel>();
    korimel::commands::Dispatcher dispatcher;

private:
    const StandinProcess& standin_;
};

inline constexpr const char* kEmail = "artist@example.com";
inline constexpr const char* kPassword = "correct horse";

// One stand-in for the whole suite, a fresh signed-in program state for each test.
class SignedInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = new StandinProcess(); }
    static void TearDownTestSuite() {
        delete standin_;
        standin_ = nullptr;
    }
    void SetUp() override {
        h_ = std::make_unique<Harness>(*standin_);
        h_->sign_in();
    }

    static inline StandinProcess* standin_ = nullptr;
    std::unique_ptr<Harness> h_;
};

}  // namespace streams_test
