// OpenGL drawn by the processor, and the web engine's painting there.
//
// The engine paints a page's tiles through GL on painting threads of its own, and composites
// them through GL on its compositor thread: on Mesa's software renderer (llvmpipe) that is the
// processor drawing through GL, with several GL contexts sharing textures across threads. That
// is where the web process died now and then on a reload, in Mesa's software driver, on the
// engine's GPU painting and compositor threads. Painted by the engine's processor drawing (Skia's
// raster), the tiles reach GL only on the compositor's thread, and the painting threads hold no
// GL context at all; pages, WebGL and snapshots draw as before, at the same speed on such a
// machine. A GPU keeps the engine's GL painting.
#include "shell/gtk/software_gl.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace korimel::shell {

namespace {

// The web engine's own variable: its pages painted by the processor.
constexpr const char* kProcessorPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether the space-separated list `names` holds `name`.
bool lists(const char* names, std::string_view name) {
    if (names == nullptr) return false;
    std::string_view rest(names);
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Mesa's own switch to its software renderer, read as Mesa reads a yes.
bool software_forced() {
    const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (value == nullptr) return false;
    std::string text(value);
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return text == "1" || text == "true" || text == "yes" || text == "y";
}

// Whether every device EGL lists is Mesa's software one. A GPU's driver, Mesa's or its maker's,
// lists a device of its own; an EGL without device enumeration tells nothing, and keeps the
// engine's GL painting.
bool only_software_devices() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!lists(client, "EGL_EXT_device_enumeration") || !lists(client, "EGL_EXT_device_query")) return false;
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (query_devices == nullptr || device_string == nullptr) return false;
    EGLint count = 0;
    if (query_devices(0, nullptr, &count) != EGL_TRUE || count <= 0) return false;
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (query_devices(count, devices.data(), &count) != EGL_TRUE || count <= 0) return false;
    devices.resize(static_cast<std::size_t>(count));
    return std::ranges::all_of(devices, [&](EGLDeviceEXT device) {
        return lists(device_string(device, EGL_EXTENSIONS), "EGL_MESA_device_software");
    });
}

}  // namespace

bool paint_on_processor_under_software_gl() {
    if (std::getenv(kProcessorPainting) != nullptr) return false;
    if (!software_forced() && !only_software_devices()) return false;
    return g_setenv(kProcessorPainting, "1", FALSE);
}

}  // namespace korimel::shell
