// The pages' command bindings (web/src/bindings.ts), written from the typed description: one
// async function per command in registration order, and a TypeScript type per named type.
#pragma once

#include <string>

namespace korimel::commands {

// Where the generated file lives, relative to the source tree.
inline constexpr const char* kBindingsPath = "web/src/bindings.ts";

// The whole text of the bindings file for the program's command table.
std::string typescript_bindings();

}  // namespace korimel::commands
