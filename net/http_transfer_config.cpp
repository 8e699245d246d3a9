#include "net/http_transfer_config.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path ConfigFolder() {
  if (const char* dir = std::getenv("LUMORA_CONFIG_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "Config" / "orvane";
}

bool ReadValue(const char* key, std::string& out) {
  pugi::xml_document doc;
  if (!doc.load_file((ConfigFolder() / "transfercfg.xml").c_str())) return false;
  pugi::xpath_node node = doc.select_node((std::string("//*[@id='") + key + "']").c_str());
  if (!node || !node.node().attribute("value")) return false;
  out = node.node().attribute("value").value();
  return true;
}

}  // namespace

bool HttpGzipEnabled() {
  std::string value;
  return ReadValue("enable_gzip", value) && value == "1";
}

std::string HttpCaBundle() {
  std::string value;
  if (!ReadValue("ca_bundle", value) || value.empty()) return {};
  if (value.front() != '/') value = (ConfigFolder() / value).string();
  return value;
}
