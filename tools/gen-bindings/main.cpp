// Writes the pages' command bindings (web/src/bindings.ts) from the command table. The file is
// only rewritten when its text changes, so the pages' build is not triggered for nothing.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "commands/bindings_ts.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bindings.ts>\n", argv[0]);
        return 2;
    }
    const std::string text = korimel::commands::typescript_bindings();
    {
        std::ifstream current(argv[1], std::ios::binary);
        if (current) {
            std::string existing((std::istreambuf_iterator<char>(current)), std::istreambuf_iterator<char>());
            if (existing == text) return 0;
        }
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
