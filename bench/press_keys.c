/* Presses a key COUNT times, DELAY_MS apart, as the X server's own input (XTest), and prints for
 * each press the wall-clock time in milliseconds at which it was pressed, one a line (each press
 * and release waits for the server to have taken it before the next). A page that notes when it
 * drew each key on the same clock then knows the whole wait from each press, with no clock of the
 * page's or the server's to be trusted.
 *   press_keys <count> <delay-ms> [key name, default "a"]   (keys go to the focused window) */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double wall_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: press_keys <count> <delay-ms> [key]\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    const long delay_ms = atol(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "press_keys: no X display\n");
        return 1;
    }
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argc > 3 ? argv[3] : "a"));
    const struct timespec pause = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
    for (int i = 0; i < count; ++i) {
        const double pressed = wall_ms();
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XSync(display, False);
        printf("%.3f\n", pressed);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XSync(display, False);
        nanosleep(&pause, NULL);
    }
    fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
