// The stand-in executor's media role: "media prepare --workspace F --id I". Without a scenario it
// prepares for real: it reads the attachment's entry in F's attachment store, makes a JPEG
// thumbnail of an image (at most 256 pixels a side) at derived/<sha256>/thumb.jpg and answers
// one JSON line {"status": "ready", "meta": {...}} with the kind and, for images, the width and
// height. A missing or damaged entry, or an image it cannot decode, answers "failed" with a
// message.
//
// "media" in scenario.json beside the program replaces that with steps (one key each):
//   {"prepare": true}       the real preparation above, its line printed
//   {"print": "text"}       one output line, as given
//   {"sleep_ms": n}
//   {"hang": true}          sleeps until killed
//   {"spawn_child": s}      starts a child that sleeps s seconds holding the output ("leave":
//                           "setsid" or "double_fork" takes it out of the process group); its
//                           pid is recorded as {"child": pid} in transcript.jsonl
//   {"exit": code}          exits with that code
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "standin.hpp"

namespace standin_executor {

namespace fs = std::filesystem;

std::string argument_after(const std::vector<std::string>& args, const std::string& flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return {};
}

namespace {

constexpr int kThumbSide = 256;

void print_line(const std::string& text) {
    const std::string bytes = text + "\n";
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(1, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

json failed(const std::string& message) { return {{"status", "failed"}, {"message", message}}; }

json prepare(const fs::path& workspace, const std::string& id) {
    const fs::path root = workspace / ".vfx" / "attachments";
    std::ifstream in(root / "entries" / (id + ".json"));
    if (!in) return failed("This attachment is gone.");
    std::stringstream text;
    text << in.rdbuf();
    json entry = json::parse(text.str(), nullptr, false);
    if (!entry.is_object() || !entry["sha256"].is_string() || !entry["extension"].is_string())
        return failed("This attachment is damaged.");
    const std::string sha = entry["sha256"];
    const std::string kind = entry.value("kind", "");
    fs::path file = root / "store" / (sha + "." + entry["extension"].get<std::string>());
    if (entry.value("mode", "") == "reference" && entry["source_path"].is_string())
        file = entry["source_path"].get<std::string>();
    json meta = {{"kind", kind}, {"bytes", entry.value("bytes", 0)}};
    if (kind != "image") return {{"status", "ready"}, {"meta", meta}};

    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!image) {
        g_clear_error(&error);
        return failed("This image could not be read.");
    }
    const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    const double scale = std::min(1.0, static_cast<double>(kThumbSide) / std::max(width, height));
    GdkPixbuf* thumb = gdk_pixbuf_scale_simple(image, std::max(1, static_cast<int>(width * scale)),
                                               std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR);
    g_object_unref(image);
    // JPEG has no alpha channel: flatten onto white.
    if (gdk_pixbuf_get_has_alpha(thumb)) {
        const int w = gdk_pixbuf_get_width(thumb), h = gdk_pixbuf_get_height(thumb);
        GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        gdk_pixbuf_fill(rgb, 0xffffffff);
        gdk_pixbuf_composite(thumb, rgb, 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
        g_object_unref(thumb);
        thumb = rgb;
    }
    const fs::path derived = root / "derived" / sha;
    std::error_code ec;
    fs::create_directories(derived, ec);
    const fs::path temp = derived / ("thumb." + std::to_string(::getpid()) + ".tmp");
    const bool saved = gdk_pixbuf_save(thumb, temp.c_str(), "jpeg", &error, "quality", "85", nullptr);
    g_object_unref(thumb);
    if (!saved) {
        g_clear_error(&error);
        return failed("The thumbnail could not be written.");
    }
    fs::rename(temp, derived / "thumb.jpg", ec);
    meta["width"] = width;
    meta["height"] = height;
    return {{"status", "ready"}, {"meta", meta}};
}

}  // namespace

int media_main(const std::vector<std::string>& args, const json& steps) {
    const fs::path workspace = argument_after(args, "--workspace");
    const std::string id = argument_after(args, "--id");
    if (args.size() < 3 || args[2] != "prepare" || workspace.empty() || id.empty()) {
        print_line(failed("Unknown media command.").dump());
        return 2;
    }
    if (!steps.is_array()) {
        print_line(prepare(workspace, id).dump());
        return 0;
    }
    for (const auto& step : steps) {
        if (step.contains("prepare"))
            print_line(prepare(workspace, id).dump());
        else if (step.contains("print"))
            print_line(step["print"].get<std::string>());
        else if (step.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        else if (step.contains("hang"))
            for (;;) ::pause();
        else if (step.contains("spawn_child")) {
            const pid_t child =
                start_sleeper({.seconds = step["spawn_child"].get<int>(), .leave = step.value("leave", "")});
            append_transcript({{"pid", ::getpid()}, {"child", child}});
        } else if (step.contains("exit"))
            return step["exit"].get<int>();
    }
    return 0;
}

}  // namespace standin_executor
