/* OpenGL drawn by the processor (Mesa's software renderer), and the web engine's painting there.
 * In C, for the bench's bare WebKitGTK program too, which paints its page as the program does.
 *
 * The engine paints a page's tiles through GL on painting threads of its own, and composites
 * them through GL on its compositor thread: on Mesa's software renderer (llvmpipe) that is the
 * processor drawing through GL, with several GL contexts sharing textures across threads. That
 * is where the web process died now and then on a reload, in Mesa's software driver, on the
 * engine's GPU painting and compositor threads. Painted by the engine's processor drawing (Skia's
 * raster), the tiles reach GL only on the compositor's thread, and the painting threads hold no
 * GL context at all; pages, WebGL and snapshots draw as before, as fast and in less memory on
 * such a machine. A GPU keeps the engine's GL painting. */
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>
#include <stdlib.h>
#include <string.h>

/* The web engine's own variable: its pages painted by the processor. */
#define KORIMEL_PROCESSOR_PAINTING "WEBKIT_SKIA_ENABLE_CPU_RENDERING"

/* Whether the space-separated list `names` holds `name`. */
static inline int korimel_gl_lists(const char* names, const char* name) {
    const size_t length = strlen(name);
    for (const char* at = names; at != NULL && *at != '\0';) {
        const char* end = strchr(at, ' ');
        const size_t word = end != NULL ? (size_t)(end - at) : strlen(at);
        if (word == length && strncmp(at, name, length) == 0) return 1;
        at = end != NULL ? end + 1 : NULL;
    }
    return 0;
}

/* Mesa's own switch to its software renderer, read as Mesa reads a yes; or every device EGL lists
 * is Mesa's software one. A GPU's driver, Mesa's or its maker's, lists a device of its own; an EGL
 * without device enumeration tells nothing, and counts as a GPU. */
static inline int korimel_gl_is_software(void) {
    const char* forced = getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced != NULL && (strcmp(forced, "1") == 0 || g_ascii_strcasecmp(forced, "true") == 0 ||
                           g_ascii_strcasecmp(forced, "yes") == 0 || g_ascii_strcasecmp(forced, "y") == 0))
        return 1;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!korimel_gl_lists(client, "EGL_EXT_device_enumeration") || !korimel_gl_lists(client, "EGL_EXT_device_query"))
        return 0;
    PFNEGLQUERYDEVICESEXTPROC query_devices = (PFNEGLQUERYDEVICESEXTPROC)eglGetProcAddress("eglQueryDevicesEXT");
    PFNEGLQUERYDEVICESTRINGEXTPROC device_string =
        (PFNEGLQUERYDEVICESTRINGEXTPROC)eglGetProcAddress("eglQueryDeviceStringEXT");
    if (query_devices == NULL || device_string == NULL) return 0;
    EGLDeviceEXT devices[64];
    EGLint count = 0;
    if (query_devices(64, devices, &count) != EGL_TRUE || count <= 0) return 0;
    for (EGLint i = 0; i < count; ++i)
        if (!korimel_gl_lists(device_string(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) return 0;
    return 1;
}

/* Where OpenGL is drawn by the processor, sets the engine's variable for the web processes
 * started after it, unless it was set already (a choice made by hand stands). Call before any
 * thread starts: it changes the environment. 1 when it set it. */
static inline int korimel_paint_on_processor_under_software_gl(void) {
    if (getenv(KORIMEL_PROCESSOR_PAINTING) != NULL || !korimel_gl_is_software()) return 0;
    return g_setenv(KORIMEL_PROCESSOR_PAINTING, "1", FALSE);
}
