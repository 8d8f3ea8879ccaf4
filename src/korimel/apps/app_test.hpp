// Testing one application end to end through the helper: it opens the application, builds a
// small scene, saves and checks it, reporting stages on the way and a verdict at the end. At
// most one test per application runs at a time.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace korimel {

struct Korimel;
class Channel;

inline constexpr std::string_view kAlreadyTesting = "This app is already being tested.";
inline constexpr std::string_view kPreviewFolderName = "korimel-app-test-previews";
inline constexpr std::uintmax_t kPreviewLimit = 8'388'608;

struct AppTestResult {
    bool ok = false;
    std::string id;
    std::optional<std::string> version;
    std::optional<double> seconds;
    std::optional<std::string> preview;  // data: URL of a PNG
    std::optional<std::string> reason;
    bool operator==(const AppTestResult&) const = default;
};

// The helper's verdict as it wrote it.
struct RawResult {
    bool ok = false;
    std::optional<std::string> version;
    std::optional<double> seconds;
    std::optional<std::string> preview;  // absolute path of a PNG file
    std::optional<std::string> reason;
    std::optional<std::string> detail;
};

struct TestProgress {
    std::string stage;
};
// One line of the test's output: a stage, a verdict, or nothing the test reads.
struct TestLine {
    std::optional<TestProgress> progress;
    std::optional<RawResult> result;
};
std::optional<TestLine> parse_test_line(std::string_view line);

// The preview as a data: URL, read only from "<folder>/korimel-app-test-previews/<id>.png" when
// that folder belongs to this user and nobody else can write in it, the file itself opened
// without following a link, at most 8 MiB.
std::optional<std::string> read_test_preview(std::string_view path, std::string_view id);

AppTestResult app_test_result_from_raw(std::string_view id, const RawResult& raw);
// Seconds to one decimal place, halves away from zero.
double round_test_seconds(double seconds);
nlohmann::ordered_json write_app_test_result(const AppTestResult& result);

// apps_test: stages go to `on_stage` as they arrive.
asio::awaitable<Result<AppTestResult>> run_app_test(std::shared_ptr<Korimel> ko, std::string id,
                                                    std::shared_ptr<Channel> on_stage);
// apps_test_cancel: stops the running test of `id`, if any.
void cancel_app_test(Korimel& ko, const std::string& id);

}  // namespace korimel
