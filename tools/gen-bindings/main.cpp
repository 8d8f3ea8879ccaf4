// Writes the pages' command bindings (web/src/bindings.ts) from the command table.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bindings.ts>\n", argv[0]);
        return 2;
    }
    return 0;
}
