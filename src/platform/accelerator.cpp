// The accelerator texts of the quick-entry shortcut, read into X key symbol names.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/global_shortcut.hpp"

namespace korimel::platform {

namespace {

// Compares in ASCII without regard to case, so "ctrl" matches "Ctrl". The cast to unsigned char
// keeps bytes above 127 from reaching tolower as negative values.
bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Takes a name in any letter case. CommandOrControl and CmdOrCtrl give control, while Command,
// Cmd, Meta and Win give super.
std::optional<std::uint8_t> modifier(std::string_view name) {
    using M = Accelerator::Modifier;
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> table{{
        {"CommandOrControl", M::control},
        {"CmdOrCtrl", M::control},
        {"Control", M::control},
        {"Ctrl", M::control},
        {"Shift", M::shift},
        {"Alt", M::alt},
        {"Option", M::alt},
        {"Command", M::super},
        {"Cmd", M::super},
        {"Super", M::super},
        {"Meta", M::super},
        {"Win", M::super},
    }};
    // A linear search in which the first entry that matches wins.
    for (const auto& [text, bit] : table)
        if (same(name, text)) return bit;
    return std::nullopt;
}

// Names of keys other than letters, digits, function keys and the keypad digits.
const std::vector<std::pair<std::string_view, std::string_view>>& named_keys() {
    static const std::vector<std::pair<std::string_view, std::string_view>> table{
        {".", "period"},
        {"Period", "period"},
        {",", "comma"},
        {"Comma", "comma"},
        {"/", "slash"},
        {"Slash", "slash"},
        {"\\", "backslash"},
        {"Backslash", "backslash"},
        {"[", "bracketleft"},
        {"BracketLeft", "bracketleft"},
        {"]", "bracketright"},
        {"BracketRight", "bracketright"},
        {";", "semicolon"},
        {"Semicolon", "semicolon"},
        {"'", "apostrophe"},
        {"Quote", "apostrophe"},
        {"`", "grave"},
        {"Backquote", "grave"},
        {"-", "minus"},
        {"Minus", "minus"},
        {"=", "equal"},
        {"Equal", "equal"},
        {"Plus", "plus"},
        {"Space", "space"},
        {"Enter", "Return"},
        {"Return", "Return"},
        {"Tab", "Tab"},
        {"Escape", "Escape"},
        {"Esc", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Del", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"ArrowUp", "Up"},
        {"Down", "Down"},
        {"ArrowDown", "Down"},
        {"Left", "Left"},
        {"ArrowLeft", "Left"},
        {"Right", "Right"},
        {"ArrowRight", "Right"},
        {"CapsLock", "Caps_Lock"},
        {"NumLock", "Num_Lock"},
        {"ScrollLock", "Scroll_Lock"},
        {"PrintScreen", "Print"},
        {"Pause", "Pause"},
        {"NumAdd", "KP_Add"},
        {"NumSubtract", "KP_Subtract"},
        {"NumMultiply", "KP_Multiply"},
        {"NumDivide", "KP_Divide"},
        {"NumDecimal", "KP_Decimal"},
        {"NumEnter", "KP_Enter"},
        {"NumEqual", "KP_Equal"},
        {"AudioVolumeUp", "XF86AudioRaiseVolume"},
        {"AudioVolumeDown", "XF86AudioLowerVolume"},
        {"AudioVolumeMute", "XF86AudioMute"},
        {"MediaPlayPause", "XF86AudioPlay"},
        {"MediaStop", "XF86AudioStop"},
        {"MediaTrackNext", "XF86AudioNext"},
        {"MediaTrackPrevious", "XF86AudioPrev"},
    };
    return table;
}

// Empty text does not count as digits, so "F" or "Num" on its own fails the tests below.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> key_symbol(std::string_view name) {
    // A single letter or digit becomes its lowercase self: "A" gives "a" and "7" gives "7".
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
    // F1 to F24
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f') && all_digits(name.substr(1))) {
        // A saved text is read at every start: a number too large for int must refuse the key,
        // not throw out of start-up.
        int n = 0;
        auto digits = name.substr(1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // "F12" gives "F12", while "F012" is refused because of the leading zero, and "F25" is out
        // of range. A huge number such as "F99999999999" makes from_chars report an error, so it
        // is refused as well.
        if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 24 && name[1] != '0')
            return fmt::format("F{}", n);
    }
    // Keypad digits: Num0 (as the interface records them) or Numpad0.
    for (std::string_view prefix : {std::string_view("Numpad"), std::string_view("Num")}) {
        // "Num5" and "numpad5" both give "KP_5". Only a single digit is accepted, so "Num10" falls
        // through to the named keys and is refused.
        if (name.size() == prefix.size() + 1 && same(name.substr(0, prefix.size()), prefix) &&
            all_digits(name.substr(prefix.size())))
            return fmt::format("KP_{}", name.back());
    }
    // "NumpadAdd" is read as the recorded "NumAdd".
    std::string shortened;
    std::string_view rest = name;
    // Needs more than six characters, so a bare "Numpad" is not shortened. "numpadenter" becomes
    // "NumEnter", which gives "KP_Enter".
    if (rest.size() > 6 && same(rest.substr(0, 6), "Numpad")) {
        shortened = "Num" + std::string(rest.substr(6));
        rest = shortened;
    }
    // This lookup ignores case too, so "esc" and "ESCAPE" both give "Escape".
    for (const auto& [text, symbol] : named_keys())
        if (same(rest, text)) return std::string(symbol);
    return std::nullopt;
}

}  // namespace

// Modifiers come out in a fixed order whatever order they were written in, so "Shift+Ctrl+K" gives
// "<Control><Shift>k".
std::string Accelerator::grab_text() const {
    std::string out;
    if (modifiers & control) out += "<Control>";
    if (modifiers & shift) out += "<Shift>";
    if (modifiers & alt) out += "<Alt>";
    if (modifiers & super) out += "<Super>";
    return out + key;
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    // A text that is not empty always yields at least one part below, so parts.back() is safe.
    if (text.empty()) return std::unexpected(std::string("the shortcut is empty"));
    std::vector<std::string_view> parts;
    // Splits at every '+' and keeps empty parts: "Ctrl+" gives "Ctrl" and "", so a plus key has to
    // be written as "Plus".
    for (std::size_t start = 0;;) {
        auto plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Accelerator out;
    // Every part except the last must be a modifier. Repeating one, as in "Ctrl+Ctrl+K", just sets
    // the same bit again.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) return std::unexpected(fmt::format("empty part in shortcut \"{}\"", text));
        auto bit = modifier(parts[i]);
        if (!bit) return std::unexpected(fmt::format("unknown modifier \"{}\"", parts[i]));
        out.modifiers |= *bit;
    }
    std::string_view key = parts.back();
    if (key.empty()) return std::unexpected(fmt::format("shortcut \"{}\" has no key", text));
    // A shortcut such as "Ctrl+Shift" gets its own message rather than being reported as an
    // unknown key.
    if (modifier(key)) return std::unexpected(fmt::format("shortcut \"{}\" has only modifiers, no key", text));
    auto symbol = key_symbol(key);
    if (!symbol) return std::unexpected(fmt::format("unknown key \"{}\"", key));
    out.key = std::move(*symbol);
    return out;
}

}  // namespace korimel::platform
