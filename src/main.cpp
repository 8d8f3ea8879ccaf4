#include "shell/shell.hpp"

int main(int argc, char** argv) { return korimel::shell::run(argc, argv); }
