// The update task against a loopback release server: each outcome as the phases the page sees,
// the log line, and what is kept for installing.
#include <gtest/gtest.h>

#include "korimel/updates/manifest.hpp"
#include "korimel/updates/task.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"

using namespace korimel;
using namespace korimel::updates;
using namespace updates_test;

namespace {

// Each test runs the real update task against a loopback server answering the manifest path and
// two download paths, with a client that allows plain http and a log of every phase published.
struct UpdateTask : ::testing::Test {
    runtime::Runtime runtime{2, 1};
    LoopbackServer server;
    std::shared_ptr<HttpClient> client = plain_http_client();
    PhaseLog log;
    // Shared by every state made here; these tests leave it set.
    std::atomic<bool> on{true};
    TempDir dir{"korimel-update-task"};
    std::string manifest;  // empty: 204
    // The path the endpoint template in state gives once filled with this computer's target and
    // arch and version 0.3.0, the version run_task passes.
    std::string platform_path = "/v1/app/update/" + this_platform().target + "/" + this_platform().arch + "/0.3.0";

    void SetUp() override {
        // The manifest is read at each request, so a test can change it between runs of the task.
        server.server.Get(platform_path, [this](const httplib::Request&, httplib::Response& res) {
            ++server.requests;
            if (manifest.empty()) {
                res.status = 204;
                return;
            }
            res.set_content(manifest, "application/json");
        });
        // Serves the signed vector bytes, so a vector signature matches this download.
        server.server.Get("/release.tar.gz", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(vector_file("release.bin"), "application/octet-stream");
        });
        // Refuses with 403, so a download from this path fails.
        server.server.Get("/expired.tar.gz", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
        server.start();
    }

    // Downloads go to dir/updates unless a test gives another folder.
    std::shared_ptr<UpdateState> state(std::filesystem::path downloads = {}) {
        return std::make_shared<UpdateState>(
            log.notifier(),
            UpdaterConfig{server.base() + "/v1/app/update/{{target}}/{{arch}}/{{current_version}}", release_key()},
            downloads.empty() ? dir.path / "updates" : downloads, on);
    }
    // A per-platform manifest with a single entry named for this computer.
    std::string offer(const std::string& version, const std::string& path, const std::string& signature_file) {
        return nlohmann::json{
            {"version", version},
            {"platforms", {{this_platform().key(), {{"url", server.base() + path}, {"signature", signature_file}}}}}}
            .dump();
    }
    // Blocks until the task's coroutine has finished on the runtime.
    void run_task(const std::shared_ptr<UpdateState>& s) { run(runtime, run_update_task(s, client, "0.3.0")); }
};

const std::string kFailedNetwork = R"({"phase":"failed","step":"download","reason":"network"})";
const std::string kFailedSignature = R"({"phase":"failed","step":"download","reason":"signature"})";

}  // namespace

TEST_F(UpdateTask, NoNewerReleaseIsUnavailable) {
    // A 204 and an offer of the current version end the same way: one failed-unavailable phase,
    // with no downloading phase before it.
    for (std::string answer : {std::string(), offer("0.3.0", "/release.tar.gz", "x")}) {
        manifest = answer;
        korimel::testing::LogCapture capture;
        auto s = state();
        // The phase log is shared by all states here, so it is cleared before each run.
        log.phases.clear();
        run_task(s);
        EXPECT_EQ(log.all(), std::vector<std::string>{kFailedUnavailable}) << answer;
        EXPECT_EQ(capture.count("The update server has no newer version for this computer"), 1u);
    }
}

// The first downloading phase has no total yet, the second reports the whole 33-byte archive,
// ready follows once the signature checks out, and take hands over the kept archive.
TEST_F(UpdateTask, AVerifiedReleaseIsKeptAndReady) {
    manifest = offer("1.2.0", "/release.tar.gz", base64(vector_file("release.prehashed.minisig")));
    auto s = state();
    run_task(s);
    EXPECT_EQ(log.all(),
              (std::vector<std::string>{R"({"phase":"downloading","version":"1.2.0","downloaded":0.0,"total":null})",
                                        R"({"phase":"downloading","version":"1.2.0","downloaded":33.0,"total":33.0})",
                                        R"({"phase":"ready","version":"1.2.0"})"}));
    auto pending = s->take();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version, "1.2.0");
    std::ifstream kept(pending->archive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), vector_file("release.bin"));
}

// Every case ends in its failure phase with nothing to take and one failure line in the log, and
// no line may carry the download URL's secret query. The prehashed vector's trusted comment names
// 1.2.0, so it is refused for an offer of 1.3.0.
TEST_F(UpdateTask, FailuresByCauseKeepNothing) {
    const struct {
        const char* name;
        std::string manifest;
        std::string last_phase;
    } cases[] = {
        {"signed with another key", offer("1.2.0", "/release.tar.gz", base64(vector_file("release.other-key.minisig"))),
         kFailedSignature},
        {"signature text not Base64", offer("1.2.0", "/release.tar.gz", "@@not base64@@"), kFailedSignature},
        {"signature names another version",
         offer("1.3.0", "/release.tar.gz", base64(vector_file("release.prehashed.minisig"))), kFailedSignature},
        {"download refused", offer("1.2.0", "/expired.tar.gz?X-Amz-Signature=secret", "x"), kFailedNetwork},
        {"no entry for this computer", R"({"version":"1.2.0","platforms":{"plan9-mips":{"url":"x","signature":"y"}}})",
         kFailedUnavailable},
    };
    for (const auto& c : cases) {
        manifest = c.manifest;
        korimel::testing::LogCapture capture;
        log.phases.clear();
        auto s = state();
        run_task(s);
        ASSERT_FALSE(log.all().empty()) << c.name;
        EXPECT_EQ(log.all().back(), c.last_phase) << c.name;
        EXPECT_FALSE(s->take()) << c.name;
        EXPECT_EQ(capture.count("Downloading the update failed: "), 1u) << c.name;
        for (const auto& line : capture.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

// The test expects nothing to answer on port 1 of the loopback address, so the check itself fails:
// one network failure and no downloading phase.
TEST_F(UpdateTask, UnreachableServiceIsANetworkFailure) {
    auto s = std::make_shared<UpdateState>(
        log.notifier(), UpdaterConfig{"http://127.0.0.1:1/v1/app/update/{{target}}", release_key()}, dir.path, on);
    run_task(s);
    EXPECT_EQ(log.all(), std::vector<std::string>{kFailedNetwork});
}

// A release that cannot be kept is a failure, never a ready phase with nothing to install.
TEST_F(UpdateTask, AReleaseThatCannotBeKeptFails) {
    manifest = offer("1.2.0", "/release.tar.gz", base64(vector_file("release.prehashed.minisig")));
    // A regular file sits where the download folder's parent should be, so the folder cannot be
    // created; even a verified release then ends as a network failure with nothing kept.
    std::ofstream(dir.path / "a-file") << "not a folder";
    auto s = state(dir.path / "a-file" / "updates");
    run_task(s);
    EXPECT_EQ(log.all().back(), kFailedNetwork);
    EXPECT_FALSE(s->take());
}
