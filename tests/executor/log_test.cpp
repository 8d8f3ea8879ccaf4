#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "korimel/executor/approvals.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/redact.hpp"
#include "platform/lines.hpp"
#include "runtime/utf8.hpp"

namespace korimel {
namespace {

namespace fs = std::filesystem;

const std::string kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTYifQ.c2lnbmF0dXJlX2hlcmU";

TEST(Redaction, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"token " + kJwt + " end", "token [redacted] end"},
        {R"({"device_credential": "abc123", "x": 1})", R"({"device_credential": "[redacted]", "x": 1})"},
        {"Authorization: Bearer abc.def", "Authorization: [redacted]"},
        {"sent with bEaReR   xyz;next", "sent with bEaReR   [redacted];next"},
        {R"({"access_token":")" + kJwt + R"("})", R"({"access_token":"[redacted]"})"},
        {"refreshToken=zzz more", "refreshToken=[redacted] more"},
        {"credential : 'v'", "credential : '[redacted]'"},
        {R"({"token": "short"})", R"({"token": "short"})"},
        {std::string(39, 'a'), std::string(39, 'a')},
        {std::string(40, 'a'), "[redacted]"},
        {"sha " + std::string(64, 'f') + ".", "sha [redacted]."},
        {"", ""},
        // Shapes the plain patterns miss: Python dicts, escaped JSON, prefixed key=value.
        {"{'access_token': 'abc', 'refresh_token': 'def'}",
         "{'access_token': '[redacted]', 'refresh_token': '[redacted]'}"},
        {R"({\"access_token\":\"abc\",\"n\":1})", R"({\"access_token\":\"[redacted]\",\"n\":1})"},
        {R"(payload="{\"device_credential\": \"c-1\"}")", R"(payload="{\"device_credential\": \"[redacted]\"}")"},
        {"KORIMEL_ACCESS_TOKEN=abc other=1", "KORIMEL_ACCESS_TOKEN=[redacted] other=1"},
        {"x_device_credential=abc", "x_device_credential=[redacted]"},
        {"access_token=abc&refresh_token=def", "access_token=[redacted]"},
        {"ACCESS_TOKEN\u00A0=\u00A0abc", "ACCESS_TOKEN\u00A0=\u00A0[redacted]"},
        // The scheme word of a header value goes with the credentials after it.
        {"Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: [redacted]"},
        // A credential header loses its whole value, whatever the scheme: up to the end of the line
        // or of its quoted text.
        {"proxy-authorization: token t-1, next", "proxy-authorization: [redacted]"},
        {"Authorization: Device dc-1", "Authorization: [redacted]"},
        {R"(Authorization: Digest username="u", realm="r", response="6629fae4")", "Authorization: [redacted]"},
        {R"({"Authorization": "Digest username=\"u\", response=\"r\"", "n": 1})",
         R"({"Authorization": "[redacted]", "n": 1})"},
        {R"({'authorization': 'Device dc 1', 'n': 1})", R"({'authorization': '[redacted]', 'n': 1})"},
        {R"({\"authorization\":\"Device dc 1\",\"n\":1})", R"({\"authorization\":\"[redacted]\",\"n\":1})"},
        {R"(b'\r\nAuthorization: Digest u="x", r="y"\r\nHost: h')", R"(b'\r\nAuthorization: [redacted]\r\nHost: h')"},
        // An escaped "/" stays inside a value; hyphenated key names count.
        {R"({"access_token":"ab\/cd","n":1})", R"({"access_token":"[redacted]","n":1})"},
        {R"(Bearer ab\/cd end)", "Bearer [redacted] end"},
        {"refresh-token: abc more", "refresh-token: [redacted] more"},
        {"Access-Token=abc device-credential: def", "Access-Token=[redacted] device-credential: [redacted]"},
        // Request headers printed as a byte string: a name right after an escaped line break
        // counts, and each value stops at the next one.
        {R"(send: b'GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nX-Device-Credential: dc-1\r\n\r\n')",
         R"(send: b'GET / HTTP/1.1\r\nAuthorization: [redacted]\r\nX-Device-Credential: [redacted]\r\n\r\n')"},
        // A "-" next to a letter beyond ASCII stands at a word boundary, so the run of 40 starts there.
        {"\u540d\u524d-" + std::string(39, 'a'), "\u540d\u524d[redacted]"},
        {std::string(39, 'a') + "-\u00e9", "[redacted]\u00e9"},
        {"-" + std::string(39, 'a'), "-" + std::string(39, 'a')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_secrets(in), out) << in;
}

// redact_secrets skips rules a line cannot match and reads most lines without the regular
// expressions; on lines pieced together from what the rules look at, it must give what the
// expressions give.
TEST(Redaction, ShortcutsGiveWhatThePatternsGive) {
    const std::vector<std::string> pieces = {
        "access_token",
        "ACCESS_TOKEN=",
        "refreshToken",
        "refresh_token:",
        "accesstoken",
        "Authorization: ",
        "x-device-credential",
        "device_credential",
        "credential",
        "KORIMEL_",
        "a1_",
        "_",
        "-",
        "x",
        ":",
        "=",
        " ",
        "\t",
        "\"",
        "'",
        "\\\"",
        "\\'",
        "\\",
        ",",
        ";",
        "&",
        ".",
        "{",
        "[redacted]",
        "bearer",
        "Bearer ",
        "BEARER\t",
        "xbearer ",
        "Basic ",
        "token\t",
        "\\r\\n",
        "\\N",
        "\\t",
        "refresh-token",
        "Access-Token:",
        "device-credential",
        "proxy-authorization=",
        "Device ",
        "Digest ",
        "\\/",
        "\r",
        "\n",
        "u=\"x\", ",
        "abc",
        "eyJ",
        "eyJhbGciOi",
        "0123456789",
        "9f86d08188",
        std::string(36, 'a'),
        std::string(38, '-'),
        "\u00e9",
        "\u4e2d",
        "\U0001F600",
        "\u200b",
        "\u017f",
        "\u212a",
        "\u00a0",
        "\u3000",
        "\u2028",
        "\xff",
        "\xed\xa0\x80",
        "\xc0\xaf",
    };
    std::mt19937 random(20261214);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (auto n = random() % 12; n > 0; --n) line += pieces[random() % pieces.size()];
        ASSERT_EQ(redact_secrets(line), redact_secrets_by_patterns(line)) << line;
    }
}

// The processor time this thread has used: unlike the clock on the wall, it does not grow while a
// loaded machine leaves the thread waiting.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The least processor time of a few redactions of `in`, and the last one's text.
std::pair<std::chrono::nanoseconds, std::string> redaction_time(const std::string& in) {
    std::chrono::nanoseconds least = std::chrono::nanoseconds::max();
    std::string redacted;
    for (int i = 0; i < 3; ++i) {
        const auto started = thread_cpu_time();
        redacted = redact_secrets(in);
        least = std::min(least, thread_cpu_time() - started);
    }
    return {least, redacted};
}

// Long lines of the shapes that once made the scans walk the same run again from every position.
// A line eight times as long takes about eight times as long to redact, not sixty-four.
TEST(Redaction, LongRunsTakeLinearTime) {
    const auto run_of = [](std::string_view piece, std::size_t size) {
        std::string run;
        while (run.size() < size) run += piece;
        return run;
    };
    struct Case {
        std::string piece;
        std::string tail;
        std::string out;  // the long runs themselves go by the rule for runs of 40 or more
    };
    const Case cases[] = {
        {"x-", "credential=v", "[redacted]=[redacted]"},
        {"eyJ", std::string(" ") + kJwt, "[redacted] [redacted]"},
    };
    constexpr std::size_t kShort = 32 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piece);
        const auto [short_time, short_out] = redaction_time(run_of(c.piece, kShort) + c.tail);
        const auto [long_time, long_out] = redaction_time(run_of(c.piece, 8 * kShort) + c.tail);
        EXPECT_EQ(short_out, c.out);
        EXPECT_EQ(long_out, c.out);
        EXPECT_LT(long_time, 24 * short_time) << short_time.count() << " ns, then " << long_time.count() << " ns";
    }
}

TEST(ExecutorLog, KeepsTheLast500LinesRedacted) {
    ExecutorLog log;
    for (int i = 1; i <= 501; ++i) push_executor_log_line(log, kStreamStdout, "line " + std::to_string(i));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front().text, "line 2");
    EXPECT_EQ(lines.back().text, "line 501");
    push_executor_log_line(log, kStreamStderr, "");
    EXPECT_EQ(log.lines().back().text, "");
    EXPECT_EQ(log.lines().back().stream, "stderr");
    push_executor_log_line(log, kStreamStderr, "Bearer " + kJwt);
    EXPECT_EQ(log.lines().back().text, "Bearer [redacted]");
    EXPECT_EQ(log_line_json(LogLine{1000, "stdout", "t"}).dump(), R"({"at_ms":1000.0,"stream":"stdout","text":"t"})");
    log.clear();
    EXPECT_TRUE(log.lines().empty());
}

// Stored texts stay short whatever the executor writes; the cut never splits a character and
// credentials are removed before it (a cut could otherwise hide the start of one).
TEST(ExecutorLog, CutsLongLinesOnACharacterBoundary) {
    ExecutorLog log;
    std::string accented;
    while (accented.size() < (1u << 20)) accented += "\xC3\xA9";  // é, two bytes
    push_executor_log_line(log, kStreamStdout, "x" + accented);
    std::string words;
    while (words.size() < (1u << 20)) words += "a word ";
    push_executor_log_line(log, kStreamStdout, "Bearer " + kJwt + " " + words);
    std::string fits;
    while (fits.size() < ExecutorLog::kMaxLineBytes) fits += "ok, ";
    push_executor_log_line(log, kStreamStdout, fits);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : {lines[0], lines[1]}) {
        EXPECT_LE(line.text.size(), ExecutorLog::kMaxLineBytes);
        EXPECT_GT(line.text.size(), ExecutorLog::kMaxLineBytes - 8);
        EXPECT_TRUE(line.text.ends_with(" [cut]"));
        EXPECT_TRUE(utf8::valid(line.text));
    }
    EXPECT_TRUE(lines[1].text.starts_with("Bearer [redacted] a word a word"));
    EXPECT_EQ(lines[2].text, fits);
}

TEST(LineFraming, DecodesWithReplacementAndBoundsLength) {
    EXPECT_EQ(utf8::decode_lossy("plain"), "plain");
    EXPECT_EQ(utf8::decode_lossy("\xff\xfe"
                                 "A"),
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(utf8::decode_lossy("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(utf8::decode_lossy("\xe2\x82"), "\xEF\xBF\xBD");  // cut sequence: one replacement
    EXPECT_EQ(utf8::decode_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate

    platform::LineAssembler lines(8);
    std::vector<std::string> out;
    lines.feed("one\r\ntw", out);
    lines.feed("o\n\nthree-is-long\nfour\r", out);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two", "", "three-is"}));
    EXPECT_EQ(lines.finish(), "four");
    EXPECT_FALSE(lines.finish());
}

TEST(SessionApprovals, ReadLenientlyWrittenThroughARename) {
    const fs::path dir = fs::temp_directory_path() / ("korimel-approvals-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto file = dir / "session-approvals.json";
    auto read = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    EXPECT_TRUE(load_session_approvals(std::nullopt).empty());
    EXPECT_TRUE(load_session_approvals(file).empty());
    for (const char* bad : {"{}", "[1]", "[\"a\"] x", "not json", "[\"a\""}) {
        std::ofstream(file) << bad;
        EXPECT_TRUE(load_session_approvals(file).empty()) << bad;
    }
    std::ofstream(file) << " [\"b\", \"a\", \"b\"] \n";
    EXPECT_EQ(load_session_approvals(file), (std::set<std::string>{"a", "b"}));

    std::ofstream(file) << "garbage";
    save_session_approval(file, "s2");
    EXPECT_EQ(read(), R"(["s2"])");
    // The file is replaced, never rewritten in place: a reader holding the old one keeps it whole.
    std::ifstream held(file);
    save_session_approval(file, "s1");
    EXPECT_EQ(read(), R"(["s1","s2"])");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), R"(["s2"])");
    const auto before = fs::last_write_time(file);
    save_session_approval(file, "s1");
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    save_session_approval(std::nullopt, "s3");
    fs::remove_all(dir);
}

// A file that cannot be read for a moment (here a link that loops) keeps its approvals: it is
// not rewritten as if it were empty.
TEST(SessionApprovals, AReadFailureKeepsTheSavedApprovals) {
    const fs::path dir = fs::temp_directory_path() / ("korimel-approvals-read-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto file = dir / "session-approvals.json";
    std::ofstream(dir / "kept.json") << R"(["s1"])";
    fs::create_symlink("hop", file);
    fs::create_symlink("hop", dir / "hop");  // reading fails with a loop

    EXPECT_TRUE(load_session_approvals(file).empty());
    save_session_approval(file, "s2");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_FALSE(fs::exists(dir / "session-approvals.json.tmp"));

    // A link is never followed, even to a readable file: the program writes this file itself.
    fs::remove(dir / "hop");
    fs::create_symlink("kept.json", dir / "hop");
    save_session_approval(file, "s2");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_TRUE(load_session_approvals(file).empty());

    fs::remove(file);
    fs::rename(dir / "kept.json", file);  // readable again
    save_session_approval(file, "s2");
    EXPECT_EQ(load_session_approvals(file), (std::set<std::string>{"s1", "s2"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korimel
