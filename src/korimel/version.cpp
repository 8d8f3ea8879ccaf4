#include "korimel/version.hpp"

namespace korimel {

namespace {
// NOTE: one object in the program's data, read where it is needed and never folded into the
// callers' code: a release's version is this text and nothing else (tests make a newer release
// from a copy of the program by changing it).
const char kPackageVersion[] = KORIMEL_VERSION;
}  // namespace

std::string_view package_version() { return kPackageVersion; }

}  // namespace korimel
