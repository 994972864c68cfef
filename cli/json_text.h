// JSON as odflash writes it: nlohmann-json, one object per line. Drive
// answers may hold any byte; bytes that are not UTF-8 become U+FFFD instead
// of stopping the program.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace odflash::cli {

inline std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace odflash::cli
