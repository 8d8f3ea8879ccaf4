// The five applications the program works with. Every application command checks its id here
// first, and only these ids ever become names of the helper's and the executor's environment.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace korimel {

struct SupportedApp {
    std::string_view id;
    std::string_view name;
    std::string_view vendor;
};

inline constexpr std::array<SupportedApp, 5> SUPPORTED_APPS{{
    {"maya", "Maya", "Autodesk"},
    {"blender", "Blender", "Blender Foundation"},
    {"houdini", "Houdini", "SideFX"},
    {"nuke", "Nuke", "Foundry"},
    {"unreal", "Unreal Engine", "Epic Games"},
}};

inline constexpr std::string_view kUnknownApplication = "Unknown application.";

// Byte for byte, case-sensitive.
bool is_supported_app(std::string_view id);
// Validation "Unknown application." for any other id.
Result<void> require_supported_app(std::string_view id);

// The store's application settings with only the supported ids: those ids become environment
// variable names, and "workspaces.json" may have been edited by hand.
std::map<std::string, std::string> supported_only(const std::map<std::string, std::string>& application_paths);
std::set<std::string> supported_only(const std::set<std::string>& applications_off);

}  // namespace korimel
