/*
 * Starts the GTK shell with the quick-pane steps and returns its exit status.
 */
#include "shell/gtk/quick_pane.hpp"
#include "shell/gtk/shell.hpp"

int main(int argc, char** argv) { return korimel::shell::run(argc, argv, korimel::shell::quick_pane_steps()); }
