#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kavrin {

class App;

// Opens the folder picker; an empty answer when cancelled or without a window.
std::expected<std::string, std::string> chooseDirectory(App& app, std::string_view startFolder);

}  // namespace kavrin
