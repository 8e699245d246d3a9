#pragma once
// Resources of a module (menus, strings, icons, data of a named type) as
// tables compiled into it. A module registers its table under its handle
// when it is loaded and takes it back before it is unloaded; the calls
// below find them by that handle, as resources are found in a module.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/menu.h"

namespace plat {

struct ResourceMenuItem {
  UINT id = 0;                // command identifier (not for popups)
  std::wstring text;
  UINT flags = 0;             // MF_POPUP or MF_SEPARATOR
  std::vector<ResourceMenuItem> items;  // a popup's entries
};

struct ResourceIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // non-premultiplied rows
};

struct ModuleResources {
  std::map<UINT, std::vector<ResourceMenuItem>> menus;  // a menu bar: its top entries
  std::map<UINT, std::wstring> strings;
  std::map<UINT, ResourceIcon> icons;
  std::map<std::pair<std::wstring, UINT>, std::string> data;  // (type, id): bytes
};

// The module (its load address) that holds the address; null when none.
ORVANE_API HINSTANCE ModuleOfAddress(const void* address);
// The table must live until it is taken back.
ORVANE_API void RegisterModuleResources(HINSTANCE module, const ModuleResources* resources);
ORVANE_API void UnregisterModuleResources(HINSTANCE module);

// A new menu from the menu resource `name` (MAKEINTRESOURCEW(id)); null
// when there is none. The caller destroys it.
ORVANE_API HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);
// The string copied (cut to chars - 1) and its length; 0 when it is missing
// or empty.
ORVANE_API int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int chars);

constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0;
// An icon resource at cx by cy (its own size for 0), a new icon the caller
// destroys (DestroyIcon); null for another type or a missing icon.
ORVANE_API HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// The bytes of the resource of that type and number.
ORVANE_API bool LoadResourceData(HINSTANCE module, LPCWSTR type, UINT id, std::string* out);

}  // namespace plat
