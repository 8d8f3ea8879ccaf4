// The clipboard on GTK. GTK's clipboard belongs to the main thread: the worker posts each request
// there and waits for its answer, so the main loop never blocks on another program's reply.
#include <gtk/gtk.h>

#include <future>

#include "platform/clipboard.hpp"

namespace korimel::platform {

namespace {

constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";

using Targets = std::vector<std::string>;

// The answer of one request on the main thread; nothing when the loop has ended.
template <class T>
std::optional<T> on_main(MainThread& main_thread, std::function<void(std::shared_ptr<std::promise<T>>)> request) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    main_thread.post([request = std::move(request), promise] { request(promise); });
    // A request posted after the loop ended is dropped with its promise: the future then holds a
    // broken promise rather than waiting for ever.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

void targets_received(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
    auto* promise = static_cast<std::shared_ptr<std::promise<Targets>>*>(data);
    Targets names;
    for (gint i = 0; atoms && i < count; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        names.emplace_back(name);
        g_free(name);
    }
    (*promise)->set_value(std::move(names));
    delete promise;
}

void contents_received(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
    std::string bytes;
    if (selection) {
        gint length = gtk_selection_data_get_length(selection);
        const guchar* raw = gtk_selection_data_get_data(selection);
        if (raw && length > 0) bytes.assign(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
    }
    (*promise)->set_value(std::move(bytes));
    delete promise;
}

// The image formats gdk-pixbuf can read here, by media type, PNG first.
std::vector<std::string> readable_image_types() {
    std::vector<std::string> types{"image/png"};
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        gchar** mimes = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(f->data));
        for (gchar** m = mimes; m && *m; ++m)
            if (std::find(types.begin(), types.end(), *m) == types.end()) types.emplace_back(*m);
        g_strfreev(mimes);
    }
    g_slist_free(formats);
    return types;
}

// Lines of a URI list, or of the file manager's list after its first line ("copy" or "cut").
std::vector<std::filesystem::path> local_paths(const std::string& text, bool gnome_list) {
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) continue;
        const bool skip = (gnome_list && first) || line.empty() || line.front() == '#';
        first = false;
        if (skip) continue;
        if (gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    return paths;
}

class GtkClipboardReader final : public Clipboard {
public:
    explicit GtkClipboardReader(MainThread& main_thread) : main_thread_(main_thread) {}

    std::optional<ClipboardOffer> read() override {
        auto targets = on_main<Targets>(main_thread_, [](auto promise) {
            gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets_received,
                                          new std::shared_ptr<std::promise<Targets>>(promise));
        });
        if (!targets) return std::nullopt;
        ClipboardOffer offer;
        auto offered = [&](const std::string& type) {
            return std::find(targets->begin(), targets->end(), type) != targets->end();
        };
        for (const char* list : {kGnomeCopiedFiles, kUriList}) {
            if (!offered(list)) continue;
            auto text = contents(list);
            if (!text) return std::nullopt;
            offer.files = local_paths(*text, list == kGnomeCopiedFiles);
            if (!offer.files.empty()) return offer;
        }
        for (const auto& type : readable_image_types()) {
            if (!offered(type)) continue;
            auto bytes = contents(type);
            if (!bytes) return std::nullopt;
            if (bytes->empty()) continue;
            offer.image = ClipboardImageData{type, std::move(*bytes)};
            break;
        }
        return offer;
    }

    bool write_text(const std::string& text) override {
        auto written = on_main<bool>(main_thread_, [text](auto promise) {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
            // Handed to a clipboard manager where one runs, so the text outlives the program.
            gtk_clipboard_store(clipboard);
            promise->set_value(true);
        });
        return written.value_or(false);
    }

private:
    std::optional<std::string> contents(const std::string& type) {
        return on_main<std::string>(main_thread_, [type](auto promise) {
            gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                           gdk_atom_intern(type.c_str(), FALSE), contents_received,
                                           new std::shared_ptr<std::promise<std::string>>(promise));
        });
    }

    MainThread& main_thread_;
};

struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};

struct SizeCheck {
    std::uint64_t max_pixels;
    bool too_large = false;
};

void size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > check->max_pixels) {
        check->too_large = width > 0 && height > 0;
        // A size of zero makes every loader stop before it allocates pixels (as the file-info
        // query does), also those that decode only once all bytes are in (TIFF).
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

}  // namespace

std::shared_ptr<Clipboard> make_gtk_clipboard(MainThread& main_thread) {
    return std::make_shared<GtkClipboardReader>(main_thread);
}

std::expected<RgbaImage, ImageRefusal> decode_image(const std::string& bytes, std::uint64_t max_pixels) {
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(gdk_pixbuf_loader_new());
    SizeCheck check{max_pixels};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(size_prepared), &check);
    // The header comes first: feed a little, so that the size is known before the rest is decoded.
    // (A short image is only looked at when the loader is closed; the size check applies there.)
    const auto* data = reinterpret_cast<const guchar*>(bytes.data());
    const std::size_t head = std::min<std::size_t>(bytes.size(), 4096);
    bool fed = gdk_pixbuf_loader_write(loader.get(), data, head, nullptr);
    if (fed && !check.too_large && head < bytes.size())
        fed = gdk_pixbuf_loader_write(loader.get(), data + head, bytes.size() - head, nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (check.too_large) return std::unexpected(ImageRefusal::too_many_pixels);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!fed || !closed || !pixbuf) return std::unexpected(ImageRefusal::undecodable);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return std::unexpected(ImageRefusal::undecodable);
    RgbaImage image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    char* out = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < image.width; ++x) {
            const guchar* p = row + x * channels;
            *out++ = static_cast<char>(p[0]);
            *out++ = static_cast<char>(p[1]);
            *out++ = static_cast<char>(p[2]);
            *out++ = static_cast<char>(channels == 4 ? p[3] : 255);
        }
    }
    return image;
}

std::optional<std::string> encode_png(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return std::nullopt;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(image.pixels.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                 image.width, image.height, image.width * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

}  // namespace korimel::platform
