#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/log.hpp"
#include "support/eventually.hpp"

namespace fs = std::filesystem;
using namespace korimel;

namespace {

// Every test of this file writes into one log folder, made once for the process: the sinks are
// process-wide, like the program's.
const fs::path& log_folder() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("korimel-log-test-" + std::to_string(::getpid()));
        fs::remove_all(d);
        EXPECT_TRUE(log::init_file(d / "logs", log::kLogFileName));
        return d / "logs";
    }();
    static const struct Cleanup {
        ~Cleanup() { fs::remove_all(dir.parent_path()); }
    } cleanup;
    return dir;
}

std::string read_log() {
    log::flush_all();
    std::ifstream in(log_folder() / log::kLogFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Log, LinesCarryUtcDateTimeTargetAndLevel) {
    log_folder();
    EXPECT_EQ(log::log_dir(), log_folder());
    auto auth = log::target("korimel_lib::korimel::auth");
    auth->info("Session renewed");
    auth->warn("Session renewal failed: {}", "Network");
    auth->error("Keychain locked");
    auth->debug("dropped: below info");

    std::string text = read_log();
    const std::regex line(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[korimel_lib::korimel::auth\]\[(INFO|WARN|ERROR)\] .*)");
    std::istringstream lines(text);
    int count = 0;
    for (std::string l; std::getline(lines, l);) {
        if (l.find("korimel::auth") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        ++count;
    }
    EXPECT_EQ(count, 3);
    EXPECT_NE(text.find("][korimel_lib::korimel::auth][WARN] Session renewal failed: Network\n"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);

    // The date and time are UTC.
    std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "[%Y-%m-%d]", std::gmtime(&now));
    EXPECT_NE(text.find(today), std::string::npos);
}

std::string read_log_unflushed() {
    std::ifstream in(log_folder() / log::kLogFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Texts from pages, the service and the executor are logged as they come: a line feed in one
// must not start a record of its own, nor an escape sequence reach a terminal.
TEST(Log, ControlCharactersInAMessageAreEscapedSoNoRecordCanBeForged) {
    log_folder();
    auto logger = log::target("korimel_lib::commands::recovery");
    logger->info("Saving {}",
                 "name\n[2026-01-01][00:00:00][korimel_lib::korimel::auth][ERROR] forged\r\t\x1b[31m\x7fé");
    std::string text = read_log();
    EXPECT_EQ(text.find("\n[2026-01-01]"), std::string::npos);
    EXPECT_NE(text.find("[INFO] Saving name\\n[2026-01-01][00:00:00][korimel_lib::korimel::auth][ERROR] forged"
                        "\\r\\t\\x1b[31m\\x7fé\n"),
              std::string::npos)
        << text;
}

// Records are not flushed one by one: a warning goes out at once, anything else shortly after.
TEST(Log, WarningsReachTheFileAtOnceAndOtherRecordsSoonAfter) {
    log_folder();
    auto logger = log::target("korimel_lib::flushing");
    logger->warn("warned at once");
    EXPECT_NE(read_log_unflushed().find("warned at once"), std::string::npos);
    logger->info("told soon after");
    (void)korimel::testing::eventually(
        [] { return read_log_unflushed().find("told soon after") != std::string::npos; });
    EXPECT_NE(read_log_unflushed().find("told soon after"), std::string::npos);
}

TEST(Log, FileStartsAfreshPastFortyThousandBytesKeepingOnlyItself) {
    log_folder();
    auto logger = log::target("korimel_lib::rotation");
    const std::string filler(200, 'x');
    for (int i = 0; i < 400; ++i) logger->info("line {} {}", i, filler);  // ~96 kB in all
    logger->info("last line");

    std::string text = read_log();
    EXPECT_LE(text.size(), log::kMaxFileBytes);
    EXPECT_NE(text.find("last line"), std::string::npos);
    EXPECT_EQ(text.find("line 0 "), std::string::npos);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(log_folder())) ++files;
    EXPECT_EQ(files, 1);
}

// Sinks join while other threads log (the shell adds its own once the runtime runs): every record
// reaches every sink that was there before it, and no list a logging thread reads is changed
// under it (the sanitizer build sees a list grown under a reader).
TEST(Log, SinksJoinWhileOtherThreadsLog) {
    log_folder();
    struct Counting final : spdlog::sinks::sink {
        std::atomic<int> records{0};
        void log(const spdlog::details::log_msg&) override { ++records; }
        void flush() override {}
        void set_pattern(const std::string&) override {}
        void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
    };
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&, i] {
            auto target = log::target("korimel_lib::test::writer" + std::to_string(i));
            ++started;
            for (int n = 0; n < 400 && !stop; ++n) target->info("record {} while sinks join", n);
        });
    while (started < 4) std::this_thread::yield();
    std::vector<std::shared_ptr<Counting>> joined;
    for (int i = 0; i < 200; ++i) {
        joined.push_back(std::make_shared<Counting>());
        log::add_sink(joined.back());
    }
    stop = true;
    for (auto& w : writers) w.join();
    auto last = log::target("korimel_lib::test::after");
    last->info("after every sink joined");
    for (const auto& sink : joined) EXPECT_GE(sink->records.load(), 1);
}

TEST(FatalError, TextNamesThePlaceAndTheMessage) {
    auto here = std::source_location::current();
    EXPECT_EQ(log::fatal_error_text(here, std::string("boom")), std::string("panicked at ") + here.file_name() + ":" +
                                                                    std::to_string(here.line()) + ":" +
                                                                    std::to_string(here.column()) + ":\nboom");
    EXPECT_EQ(log::fatal_error_text(std::nullopt, std::nullopt), "panicked at <unknown>");
}

using FatalErrorDeathTest = ::testing::Test;

TEST(FatalErrorDeathTest, UncaughtExceptionIsLoggedThenTerminates) {
    log_folder();  // made before the fork, so the child writes where this test reads
    EXPECT_DEATH(
        {
            log::install_fatal_error_hook();
            // An exception that leaves a thread's function ends the process.
            std::thread([] { throw std::runtime_error("the workspace store broke"); }).join();
        },
        "the workspace store broke");
    EXPECT_NE(read_log().find("[korimel_lib][ERROR] panicked at <unknown>:\nthe workspace store broke"),
              std::string::npos);
}

TEST(FatalErrorDeathTest, FatalSignalIsLoggedThenKillsAsBefore) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own SIGSEGV handler is the one before ours: it reports the re-raised "
                    "signal and exits instead of being killed by it";
#endif
    log_folder();
    EXPECT_EXIT(
        {
            log::install_fatal_error_hook();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // Written from the signal handler with the date worked out by hand: it must match the clock's.
    std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
    const std::regex record(
        "\\[" + std::string(today) +
        R"(\]\[\d{2}:\d{2}:\d{2}\]\[korimel_lib\]\[ERROR\] panicked at <unknown>:\nfatal signal SIGSEGV\n)");
    EXPECT_TRUE(std::regex_search(read_log(), record)) << read_log();
}
