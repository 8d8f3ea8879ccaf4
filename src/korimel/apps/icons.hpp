// Icons of the installs the last listing reported, made once per location for the run.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korimel {

struct Korimel;

// "data:image/png;base64," and the bytes in standard Base64 with padding.
std::string png_data_url(std::string_view bytes);

// Makes the PNG bytes of an install's icon (executable, application id); none when there is none.
using IconMaker = std::function<asio::awaitable<std::optional<std::string>>(std::string, std::string)>;

// The desktop's icon of the program, made on the main thread where GTK's icon theme lives.
IconMaker desktop_icon_maker(std::shared_ptr<Korimel> ko);

// app_icon: nothing for a location the last listing does not hold (and nothing is kept);
// otherwise the icon kept for the location, or the one made now and kept, its absence included.
asio::awaitable<std::optional<std::string>> app_icon(std::shared_ptr<Korimel> ko, std::string location, IconMaker make);

}  // namespace korimel
