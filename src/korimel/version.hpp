// The program's version, as its package information carries it (web/package.json through the
// build's KORIMEL_VERSION): what it reports, sends to the service and compares releases with.
#pragma once

#include <string_view>

namespace korimel {

std::string_view package_version();

}  // namespace korimel
