#include "log_sinks.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <windows.h>

namespace logger {

namespace {

std::u16string utf8_to_utf16(const std::string &text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) throw std::runtime_error("log folder is not valid UTF-8: " + text);
  std::u16string wide(static_cast<size_t>(length), u'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<LPWSTR>(wide.data()), length);
  return wide;
}

// spdlog opens its files by narrow name, which the platform reads in the ANSI code page.
std::string to_ansi(const std::u16string &text) {
  if (text.empty()) return {};
  auto source = reinterpret_cast<LPCWSTR>(text.data());
  int length = WideCharToMultiByte(CP_ACP, 0, source, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) throw std::runtime_error("log file name cannot be converted");
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, source, static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

spdlog::sink_ptr make_daily_file_sink(const logger_config_s &config) {
  std::u16string folder = config.log_dir.empty() ? std::u16string(u"./logs") : utf8_to_utf16(config.log_dir);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder), ignored);

  std::u16string base = config.base_name.empty() ? std::u16string(u"app") : utf8_to_utf16(config.base_name);
  std::u16string file = (std::filesystem::path(folder) / std::filesystem::path(base + u".log")).u16string();

  // The sink counts kept files in 16 bits; a larger count keeps as many as it can instead of
  // wrapping round to a small number (or to 0, which would keep every file).
  auto kept = static_cast<uint16_t>(std::min<std::size_t>(config.max_files, UINT16_MAX));
  return std::make_shared<spdlog::sinks::daily_file_sink_mt>(to_ansi(file), 0, 0, false, kept);
}

spdlog::sink_ptr make_console_sink() {
  return std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
}

}  // namespace logger
