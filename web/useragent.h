// The name the program gives itself in every request it makes.
#pragma once

#include <string_view>

inline constexpr std::string_view UserAgent = "SITElark/1.0";
