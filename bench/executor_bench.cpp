// Throughput of the executor's hot paths: control lines decoded and folded into the status, and
// redaction of a mixed log. Prints one line per figure; not a test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "korimel/executor/protocol.hpp"
#include "korimel/executor/snapshot.hpp"
#include "korimel/redact.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
    using namespace korimel;
    const std::vector<std::string> control = {
        R"(KORIMEL_CONTROL {"event":"request_started","request_id":"req-000123","operation":"scene.list_objects"})",
        R"(KORIMEL_CONTROL {"event":"request_finished","request_id":"req-000123","error_code":null})",
        R"(KORIMEL_CONTROL {"event":"connecting","attempt":2})",
        R"(KORIMEL_CONTROL {"event":"connected","applications":["blender","maya"],"operations":42})",
        R"(KORIMEL_CONTROL {"event":"approval_pending","request_id":"a-1","operation":"scene.delete","application":"blender","description":"Delete 3 objects.","arguments":"{\"names\":[\"Cube\"]}","expires_in":60})",
        R"(KORIMEL_CONTROL {"event":"approval_resolved","request_id":"a-1"})",
        R"(KORIMEL_CONTROL {"event":"warning","code":"slow_host"})",
        "plain output from the executor: loading plugin 12 of 40",
    };
    const std::size_t lines = 400000;
    ExecutorSnapshot snapshot;
    std::size_t events = 0;
    auto start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i) {
        const auto& line = control[i % control.size()];
        if (auto event = executor::parse_control_event(line)) {
            if (!std::holds_alternative<executor::event::Warning>(*event)) {
                apply_control_event(snapshot, *event, 1.0);
                ++events;
            }
        }
    }
    const double decode_s = seconds_since(start);
    std::printf("control lines decoded and folded: %.0f lines/s (%zu lines, %zu events)\n", lines / decode_s, lines,
                events);

    const std::vector<std::string> mixed = {
        "INFO loaded catalog with 42 operations in 0.8s",
        R"({"access_token": "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTYifQ.c2lnbmF0dXJlX2hlcmU", "user": "u-1"})",
        "DEBUG Authorization: Bearer abcdef0123456789abcdef",
        "WARN retrying connection to wss://api.example/executor (attempt 2)",
        "Traceback (most recent call last): File \"/opt/korimel/runtime/host.py\", line 88, in run",
        "digest 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 verified",
        "{'refresh_token': 'r-abc', 'device_credential': 'dc-xyz'}",
        "plain progress line 17/40 with nothing secret in it at all, just text",
    };
    auto redact_all = [](const char* figure, const std::vector<std::string>& log) {
        std::size_t bytes = 0;
        std::size_t kept = 0;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < 200000; ++i) {
            const auto& line = log[i % log.size()];
            bytes += line.size();
            kept += redact_secrets(line).size();
        }
        const double redact_s = seconds_since(start);
        std::printf("%s: %.1f MB/s (%zu lines, %zu bytes in, %zu out)\n", figure, bytes / redact_s / 1e6,
                    std::size_t{200000}, bytes, kept);
    };
    redact_all("redaction of a mixed log", mixed);
    std::vector<std::string> non_ascii;
    std::vector<std::string> no_break;
    for (const auto& line : mixed) {
        non_ascii.push_back(line + " \u2014 d\u00e9j\u00e0 vu");
        no_break.push_back(line + " \u2014 d\u00e9j\u00e0\u00a0vu");
    }
    redact_all("redaction of the same log with non-ASCII text in every line", non_ascii);
    // Non-ASCII white space sends the key and bearer rules back to the regular expressions.
    redact_all("redaction of the same log with a no-break space in every line", no_break);

    // Single long lines of the shapes that made the scans walk a run again from every position.
    for (const char* unit : {"x-", "eyJ"}) {
        std::string line;
        while (line.size() < 256 * 1024) line += unit;
        if (unit[0] == 'x') line += "credential=v";
        const auto started = Clock::now();
        const std::size_t kept = redact_secrets(line).size();
        std::printf("redaction of one 256 KiB line of \"%s\" repeated: %.1f ms (%zu bytes out)\n", unit,
                    seconds_since(started) * 1e3, kept);
    }
    return 0;
}
