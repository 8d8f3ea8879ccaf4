// The stand-in executor's helper role: one short question per process ("--version", "apps",
// "apps --check ID FOLDER", "apps --test ID --timeout N"), answered as JSON lines on standard
// output. By default it answers for what is really installed here: the supported applications'
// programs on the search path and in the usual Linux install folders.
//
// "helper.json" beside the program scripts the answers: {"<question>": [step, ...], "knows":
// [question, ...]} with the questions "version", "apps", "check" and "test". A question missing
// from "knows" (when given) exits 2 without a word, as an older helper does. Steps:
//   {"answer": true}               the real answer at this point
//   {"line": {...}}                that JSON value as one line
//   {"print": "text"} {"print_hex": "ff41"} {"stderr": "text"}
//   {"stdout_bytes": n} {"stderr_bytes": n}   n bytes of "x", no line feed
//   {"progress": "stage"}          a test stage line
//   {"result": {...}}              a test result line; "preview": true writes a real PNG preview
//                                  in a folder only this user can write and puts its path there
//   {"sleep_ms": n} {"exit": code} {"kill_self": "TERM"|"KILL"} {"ignore_term": true}
//   {"wait_stop": ms}              waits up to ms for "stop" on standard input; on "stop" it
//                                  writes "stopped" to "helper-events.jsonl" and exits 0
//   {"grandchild": seconds}        a child that sleeps holding standard output and error; with
//                                  "ignore_term": true it ignores TERM too, with "stdout": false
//                                  it holds only standard error; with "leave": "setsid" or
//                                  "double_fork" it leaves the process group (sleeper.cpp)
// Every process it starts and every signal it gets is recorded in "helper-events.jsonl".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin.hpp"

namespace fs = std::filesystem;

namespace standin_executor {
namespace {

// Set by run_helper before the TERM handler is installed. record, read_script and term_noted all
// build their file paths from it, so none of them can run before it is set.
fs::path g_helper_dir;

// Appends one event as one line, opening and closing the file for each event so every event goes
// out as a single append write. When the file cannot be opened, the event is dropped without a
// word.
void record(const json& event) {
    // The replace handler turns invalid UTF-8, for example in argv, into replacement characters
    // instead of throwing while an event is recorded.
    std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd =
        ::open((g_helper_dir / "helper-events.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Retries when a signal interrupts the write and continues after partial writes. Any other error,
// or a write of zero bytes, ends the loop and drops the rest of the bytes silently.
void write_fd(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Every answer on standard output goes straight to write() with no stdio buffer, so lines already
// written survive a later _Exit, raise or kill, and they keep their order with writes to standard
// error.
void line_out(const std::string& text) { write_fd(1, text + "\n"); }

// An unset variable and an empty one both come back as "".
std::string env(const char* name) {
    const char* v = ::getenv(name);
    return v ? v : "";
}

// Builds environment names such as VFX_BLENDER_EXE from the id "blender".
std::string upper(std::string id) {
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

// A plain prefix test on the text: with HOME=/home/ann, "/home/ann/blender*" becomes "~/blender*".
// An empty HOME leaves every path as it is.
std::string home_as_tilde(const std::string& path) {
    const std::string home = env("HOME");
    if (!home.empty() && path.rfind(home, 0) == 0) return "~" + path.substr(home.size());
    return path;
}

// Follows symlinks, and asks access() whether the real user may execute the file. Any filesystem
// error counts as not executable.
bool executable_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Where each application's program is looked for.
struct Known {
    // Matched exactly and case-sensitively by find_known, and upper-cased into the VFX_<ID>_EXE
    // and VFX_<ID>_OFF names.
    const char* id;
    const char* name;
    const char* vendor;
    std::vector<std::string> programs;  // names on the search path
    std::vector<std::string> folders;   // install folders: a pattern's "*" matches any name
    // Each entry is joined to every folder that expand yields; its last component also counts as a
    // valid program name in real_check.
    std::vector<std::string> inside;    // the program's place inside an install folder
};

// The table is built once, on the first call. find_known hands out pointers into it, and those
// stay valid for the whole run.
const std::vector<Known>& known_apps() {
    static const std::vector<Known> apps{
        {"maya", "Maya", "Autodesk", {"maya"}, {"/usr/autodesk/maya*"}, {"bin/maya"}},
        {"blender", "Blender", "Blender Foundation", {"blender"}, {"/opt/blender*", "~/blender*"}, {"blender"}},
        {"houdini", "Houdini", "SideFX", {"houdini"}, {"/opt/hfs*"}, {"bin/houdini"}},
        {"nuke", "Nuke", "Foundry", {"nuke", "Nuke"}, {"/usr/local/Nuke*", "/opt/Nuke*"}, {"Nuke"}},
        {"unreal",
         "Unreal Engine",
         "Epic Games",
         {"UnrealEditor"},
         {"/opt/UnrealEngine*", "~/UnrealEngine*"},
         {"Engine/Binaries/Linux/UnrealEditor"}},
    };
    return apps;
}

// A null result for an unknown id becomes "not_this_app" in real_check and "not_installed" in
// real_test.
const Known* find_known(const std::string& id) {
    for (const auto& app : known_apps())
        if (id == app.id) return &app;
    return nullptr;
}

// Only a "*" at the end of the last component is a wildcard: "/opt/blender*" lists /opt and keeps
// the entries whose names start with "blender". A pattern without "*" comes back as is, without
// being checked. A missing parent folder sets ec and yields no entries.
std::vector<fs::path> expand(const std::string& pattern) {
    std::string p = pattern;
    if (p.rfind("~/", 0) == 0) p = env("HOME") + p.substr(1);
    const fs::path path(p);
    const std::string stem = path.filename().string();
    std::vector<fs::path> out;
    if (stem.empty() || stem.back() != '*') {
        out.push_back(path);
        return out;
    }
    const std::string prefix = stem.substr(0, stem.size() - 1);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
    // Descending by path text, so "maya2025" comes before "maya2024".
    std::sort(out.rbegin(), out.rend());  // newest release names first
    return out;
}

// The folder a person recognises as the install: the program's folder, or above "bin".
fs::path install_folder(const fs::path& program) {
    // Examples: /opt/hfs20.0/bin/houdini gives /opt/hfs20.0, while /usr/bin/blender stays /usr/bin
    // because the folder above that "bin" is /usr.
    fs::path folder = program.parent_path();
    if (folder.filename() == "bin" && folder.parent_path() != "/usr" && folder.parent_path() != "/usr/local" &&
        folder.parent_path() != "/")
        folder = folder.parent_path();
    return folder;
}

// Tries the program's first output line, then the install folder's name. nullopt becomes a JSON
// null version in install_json.
std::optional<std::string> version_of(const fs::path& program) {
    // The program's own words first ("Blender 4.1.0"), read with a bound on the wait.
    int fds[2];
    // If the pipe cannot be made, the program is never run and only the folder name is tried.
    if (::pipe(fds) == 0) {
        const pid_t pid = ::fork();
        // The child: standard output goes to the pipe, input and errors go to /dev/null. The alarm
        // survives exec, so a program that hangs gets SIGALRM after 5 seconds.
        if (pid == 0) {
            ::dup2(fds[1], 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 2);
            ::alarm(5);
            ::execl(program.c_str(), program.c_str(), "--version", static_cast<char*>(nullptr));
            // A failed exec closes the pipe's write end, so the parent reads end of file, gets
            // empty text and falls through to the folder name.
            std::_Exit(127);
        }
        ::close(fds[1]);
        std::string text;
        char buffer[512];
        pollfd p{fds[0], POLLIN, 0};
        // Stops after about 4096 bytes, after 5 seconds without data, or on end of file or a read
        // error.
        while (text.size() < 4096 && ::poll(&p, 1, 5000) > 0) {
            auto n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        // The child is killed whether it finished or not, for example a program that keeps running
        // after printing its version. The guard skips kill and wait when fork failed.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::smatch m;
        static const std::regex number(R"((\d+\.\d+(?:\.\d+)?))");
        // Without a line feed the whole text counts as the first line.
        const std::string first = text.substr(0, text.find('\n'));
        // "Blender 4.1.0" gives "4.1.0". A first line without a dotted number falls through to the
        // folder name.
        if (std::regex_search(first, m, number)) return m[1].str();
    }
    // Else the release the install folder is named after ("maya2025", "hfs20.0.506").
    std::smatch m;
    // "maya2025" gives "2025", "hfs20.0.506" gives "20.0.506", and "Nuke15.0v4" gives "15.0v4".
    static const std::regex release(R"((\d+(?:\.\d+)*(?:v\d+)?))");
    const std::string folder = install_folder(program).filename().string();
    if (std::regex_search(folder, m, release)) return m[1].str();
    return std::nullopt;
}

// source is "chosen", "standard" or "path", depending on where the program was found.
json install_json(const fs::path& program, const std::string& source) {
    const auto version = version_of(program);
    return {{"version", version ? json(*version) : json(nullptr)},
            {"executable", program.string()},
            {"location", install_folder(program).string()},
            {"source", source},
            {"supported", true}};
}

// Looks in three places in turn: the VFX_<ID>_EXE choice, then the install folders, then PATH.
// Duplicates are compared by weakly canonical path, so the first source wins: a PATH symlink to
// /opt/blender-4.1/blender is listed once, as "standard".
json scan_app(const Known& app) {
    json installs = json::array();
    json searched = json::array();
    std::vector<std::string> seen;
    auto add = [&](const fs::path& program, const std::string& source) {
        std::error_code ec;
        const auto canonical = fs::weakly_canonical(program, ec).string();
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) return;
        seen.push_back(canonical);
        installs.push_back(install_json(program, source));
    };
    const std::string chosen = env(("VFX_" + upper(app.id) + "_EXE").c_str());
    // A chosen path that is not executable still appears in "chosen" but adds no install.
    if (!chosen.empty() && executable_file(chosen)) add(chosen, "chosen");
    for (const auto& pattern : app.folders) {
        searched.push_back(home_as_tilde(pattern.rfind("~/", 0) == 0 ? env("HOME") + pattern.substr(1) : pattern));
        for (const auto& folder : expand(pattern))
            for (const auto& inside : app.inside)
                if (executable_file(folder / inside)) add(folder / inside, "standard");
    }
    // Splits PATH on ':'. Empty entries are skipped rather than read as the current folder.
    // Folders already in "searched" (compared in tilde form) are skipped, so a folder listed twice
    // is scanned once.
    std::stringstream path(env("PATH"));
    for (std::string dir; std::getline(path, dir, ':');) {
        if (dir.empty() || std::find(searched.begin(), searched.end(), home_as_tilde(dir)) != searched.end()) continue;
        searched.push_back(home_as_tilde(dir));
        for (const auto& name : app.programs)
            if (executable_file(fs::path(dir) / name)) add(fs::path(dir) / name, "path");
    }
    return {{"id", app.id},
            {"name", app.name},
            {"vendor", app.vendor},
            {"installs", installs},
            {"chosen", chosen.empty() ? json(nullptr) : json(chosen)},
            {"searched", searched},
            {"off", env(("VFX_" + upper(app.id) + "_OFF").c_str()) == "1"}};
}

// Scans in table order. Each install found may run its program once, bounded at about 5 seconds
// per run.
json real_listing() {
    json apps = json::array();
    for (const auto& app : known_apps()) apps.push_back(scan_app(app));
    return {{"apps", apps}};
}

// place may be the program itself or an install folder. A candidate counts only if its filename is
// a known program name or an inside path's last component, and it is executable. With blender and
// "/opt/blender-4.1", the folder itself fails the name test, and "/opt/blender-4.1/blender"
// passes.
json real_check(const std::string& id, const std::string& place) {
    const Known* app = find_known(id);
    if (!app) return {{"ok", false}, {"id", id}, {"install", nullptr}, {"reason", "not_this_app"}};
    std::error_code ec;
    // A place that does not exist is the only case reported as "not_found"; an unknown id and a
    // place without a matching program both give "not_this_app".
    if (!fs::exists(place, ec)) return {{"ok", false}, {"id", id}, {"install", nullptr}, {"reason", "not_found"}};
    std::vector<fs::path> candidates{place};
    for (const auto& inside : app->inside) candidates.push_back(fs::path(place) / inside);
    for (const auto& name : app->programs) candidates.push_back(fs::path(place) / name);
    for (const auto& program : candidates) {
        const auto name = program.filename().string();
        const bool named = std::find(app->programs.begin(), app->programs.end(), name) != app->programs.end() ||
                           std::any_of(app->inside.begin(), app->inside.end(),
                                       [&](const std::string& in) { return fs::path(in).filename() == name; });
        if (named && executable_file(program))
            return {{"ok", true}, {"id", id}, {"install", install_json(program, "chosen")}, {"reason", nullptr}};
    }
    return {{"ok", false}, {"id", id}, {"install", nullptr}, {"reason", "not_this_app"}};
}

// A small real PNG: a 64 x 64 gradient, stored without compression.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Big-endian, as PNG lengths and checksums are stored.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data only; the CRC covers the type and the data.
std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

std::string png_image() {
    const int side = 64;
    std::string raw;
    // Each row is a zero filter byte followed by 64 RGB triples: red grows with x, green grows
    // with y, and blue stays fixed. That makes 64 × 193 = 12352 bytes.
    for (int y = 0; y < side; ++y) {
        raw.push_back(0);
        for (int x = 0; x < side; ++x) {
            raw.push_back(static_cast<char>(x * 4));
            raw.push_back(static_cast<char>(y * 4));
            raw.push_back(static_cast<char>(160));
        }
    }
    std::string z = "\x78\x01";
    // Adler-32 of the raw bytes, which the zlib stream carries after its data.
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    // Deflate stored blocks hold at most 65535 bytes. The 12352 raw bytes fit in one block, so
    // that block is flagged as the last, followed by its length in little-endian order and the
    // ones' complement of that length.
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
    }
    // Adler-32 goes out big-endian, with the sum b in the high half.
    z += be32((b << 16) | a);
    const std::string header = be32(side) + be32(side) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

// The preview goes where nobody else can write: a folder of this user, closed to others.
std::string write_preview(const std::string& id) {
    // The folder is named by uid under TMPDIR, or under /tmp when TMPDIR is empty. mkdir errors
    // are ignored so an existing folder is reused, and chmod narrows the inner folder to 0700 even
    // if it already existed.
    std::string tmp = env("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    const fs::path own = fs::path(tmp) / ("korimel-helper-" + std::to_string(::getuid()));
    const fs::path folder = own / "korimel-app-test-previews";
    ::mkdir(own.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    const fs::path file = folder / (id + ".png");
    // Overwrites the earlier preview for the same id.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << png_image();
    return file.string();
}

// Returns true once "stop\n" arrives on standard input within ms. Reads accumulate, so "st"
// followed by "op\n" still matches. A wait of zero or less returns false at once.
bool wait_stop(int ms) {
    std::string pending;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{0, POLLIN, 0};
        // Timeouts and interrupted polls loop back, and the remaining time is recomputed each
        // round.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        auto n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            // Sleeping out the rest keeps the step's total duration the same as with an input that
            // stays open.
            std::this_thread::sleep_for(left);  // input ended: nobody can ask any more
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        if (pending.find("stop\n") != std::string::npos) return true;
    }
}

// Four stages, each emitting a progress line and then waiting 150 ms for "stop", so a full run
// takes about 600 ms. A stop during any stage ends with "cancelled". The version comes from the
// first install in scan order.
void real_test(const std::string& id) {
    const Known* app = find_known(id);
    const json scanned = app ? scan_app(*app) : json();
    if (!app || scanned["installs"].empty()) {
        line_out(json{{"event", "result"}, {"ok", false}, {"reason", "not_installed"}}.dump());
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    for (const char* stage : {"starting_app", "building_scene", "saving", "checking"}) {
        line_out(json{{"event", "progress"}, {"stage", stage}}.dump());
        if (wait_stop(150)) {
            line_out(json{{"event", "result"}, {"ok", false}, {"reason", "cancelled"}}.dump());
            return;
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    line_out(json{{"event", "result"},
                  {"ok", true},
                  {"version", scanned["installs"][0]["version"]},
                  {"seconds", spent.count()},
                  {"preview", write_preview(id)}}
                 .dump());
}

// get<int> throws unless "grandchild" holds a number. The recorded pid is whatever start_sleeper
// returns.
void grandchild(const json& step) {
    const pid_t pid = start_sleeper({.seconds = step["grandchild"].get<int>(),
                                     .leave = step.value("leave", ""),
                                     .ignore_term = step.value("ignore_term", false),
                                     .holds_stdout = step.value("stdout", true)});
    record({{"grandchild", pid}});
}

json read_script() {
    std::ifstream in(g_helper_dir / "helper.json");
    if (!in) return json::object();
    std::stringstream text;
    text << in.rdbuf();
    // A parse failure gives a discarded value rather than an exception, so a missing, unreadable,
    // broken or non-object file all mean real answers.
    json script = json::parse(text.str(), nullptr, false);
    return script.is_object() ? script : json::object();
}

void term_noted(int) {
    // Only what is safe in a signal handler: the pid written by hand, one write.
    char text[64] = "{\"signal\":\"TERM\",\"pid\":";
    std::size_t n = std::strlen(text);
    char digits[16];
    std::size_t d = 0;
    // The pid's digits come out in reverse order and are copied back in the right order. The
    // 64-byte buffer holds the prefix, up to ten digits, "}" and the line feed.
    for (pid_t pid = ::getpid(); pid > 0; pid /= 10) digits[d++] = static_cast<char>('0' + pid % 10);
    while (d > 0) text[n++] = digits[--d];
    text[n++] = '}';
    text[n++] = '\n';
    const int fd =
        ::open((g_helper_dir / "helper-events.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, text, n);
        ::close(fd);
    }
    // _Exit ends the process at once, without atexit handlers or stream flushing.
    std::_Exit(143);
}

}  // namespace

bool helper_question(const std::vector<std::string>& args) {
    // args[0] is the program. Finer parsing of the question is left to run_helper.
    return args.size() > 1 && (args[1] == "--version" || args[1] == "apps");
}

// Needs at least two arguments, since args[1] is read; helper_question ensures that. The start is
// recorded before parsing, so even an unknown question leaves a "started" event.
int run_helper(const std::vector<std::string>& args, const fs::path& dir) {
    g_helper_dir = dir;
    ::signal(SIGTERM, term_noted);
    record({{"started", ::getpid()}, {"argv", args}});

    std::string question = "unknown";
    std::string id, place;
    // Example: ["helper", "apps", "--check", "blender", "/opt/b"] has five entries and is a check.
    // Any other shape stays "unknown" and exits 2 with no output.
    if (args[1] == "--version")
        question = "version";
    else if (args.size() == 2)
        question = "apps";
    else if (args.size() == 5 && args[2] == "--check")
        question = "check", id = args[3], place = args[4];
    else if (args.size() == 6 && args[2] == "--test" && args[4] == "--timeout")
        question = "test", id = args[3];

    const json script = read_script();
    if (question == "unknown") return 2;
    // Without a "knows" list every question is known. With one, a question it lacks exits 2
    // silently.
    if (script.contains("knows") && script["knows"].is_array()) {
        bool knows = false;
        for (const auto& q : script["knows"]) knows = knows || q == question;
        if (!knows) return 2;
    }

    auto answer = [&] {
        if (question == "version")
            line_out(json{{"version", "0.1.0-standin"},
                          {"commit", "standin"},
                          {"catalog_digest", "standin-catalog-1"},
                          {"commands", {"apps", "apps.check", "apps.test"}}}
                         .dump());
        else if (question == "apps")
            line_out(real_listing().dump());
        else if (question == "check")
            line_out(real_check(id, place).dump());
        else
            real_test(id);
    };
    // With no steps scripted for the question, the real answer is given once and the process exits
    // 0.
    if (!script.contains(question) || !script[question].is_array()) {
        answer();
        return 0;
    }
    // Steps run in order, and each step acts on the first key matched in this chain. A step
    // holding both "grandchild" and "ignore_term" is therefore a grandchild step, and its
    // ignore_term reaches only the sleeper.
    for (const auto& step : script[question]) {
        if (step.contains("grandchild"))
            grandchild(step);
        else if (step.contains("answer"))
            answer();
        else if (step.contains("line"))
            line_out(step["line"].dump());
        else if (step.contains("print"))
            line_out(step["print"].get<std::string>());
        else if (step.contains("print_hex")) {
            const std::string hex = step["print_hex"];
            std::string bytes;
            // Each two hex characters become one byte; a trailing odd character is dropped, and a
            // non-hex pair makes stoi throw.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            write_fd(1, bytes + "\n");
        } else if (step.contains("stderr"))
            write_fd(2, step["stderr"].get<std::string>() + "\n");
        else if (step.contains("stdout_bytes"))
            write_fd(1, std::string(step["stdout_bytes"].get<std::size_t>(), 'x'));
        else if (step.contains("stderr_bytes"))
            write_fd(2, std::string(step["stderr_bytes"].get<std::size_t>(), 'x'));
        else if (step.contains("progress"))
            line_out(json{{"event", "progress"}, {"stage", step["progress"]}}.dump());
        else if (step.contains("result")) {
            // "event" is forced to "result". A "preview" of true is replaced with the path of a
            // freshly written PNG.
            json result = step["result"];
            result["event"] = "result";
            if (result.value("preview", json()) == true) result["preview"] = write_preview(id);
            line_out(result.dump());
        } else if (step.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        else if (step.contains("exit"))
            return step["exit"].get<int>();
        else if (step.contains("kill_self"))
            ::raise(step["kill_self"] == "KILL" ? SIGKILL : SIGTERM);
        else if (step.contains("ignore_term"))
            ::signal(SIGTERM, SIG_IGN);
        else if (step.contains("wait_stop")) {
            // On timeout the step simply ends and the next step runs.
            if (wait_stop(step["wait_stop"].get<int>())) {
                record({{"stopped", ::getpid()}});
                return 0;
            }
        }
    }
    return 0;
}

}  // namespace standin_executor
