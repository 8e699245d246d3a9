// Resources of modules (see resources.h).
#include "platform/com/resources.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/win/window.h"

namespace plat {
namespace {

// Keeps a process-wide map from module handles to resource tables and turns table entries into
// menus, strings, icons or bytes on request. A load call finds the table under the registry's
// mutex but reads it after the lock is released. The map holds plain pointers, so a table must
// stay alive and unchanged while it is registered and until the last load call using it has
// returned. A module, number or type that is not found yields null, 0 or false.
struct ResourceRegistry {
  std::mutex mutex;
  std::map<HINSTANCE, const ModuleResources*> modules;
};

ResourceRegistry& Registry() {
  // Never deleted, so a module that unregisters during static destruction still finds a live mutex
  // and map.
  static ResourceRegistry* registry = new ResourceRegistry;  // used until the process ends
  return *registry;
}

const ModuleResources* Find(HINSTANCE module) {
  ResourceRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.modules.find(module);
  return it == r.modules.end() ? nullptr : it->second;
}

// Resources are named by number here.
bool IdOf(LPCWSTR name, UINT* id) {
  if (!name || !IS_INTRESOURCE(name)) return false;
  *id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  return true;
}

bool Fill(HMENU menu, const std::vector<ResourceMenuItem>& items) {
  for (const auto& item : items) {
    if (item.flags & MF_POPUP) {
      HMENU popup = CreatePopupMenu();
      // The popup is filled before it is attached, so on either failure it still belongs to this
      // call and is destroyed here. Popups attached earlier are left to the caller, which destroys
      // the menu holding them.
      if (!Fill(popup, item.items) ||
          !AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), item.text.c_str())) {
        DestroyMenu(popup);
        return false;
      }
    } else if (!AppendMenuW(menu, item.flags & MF_SEPARATOR, item.id, item.text.c_str())) {
      return false;
    }
  }
  return true;
}

}  // namespace

HINSTANCE ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info)) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

void RegisterModuleResources(HINSTANCE module, const ModuleResources* resources) {
  ResourceRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (resources) r.modules[module] = resources;
  else r.modules.erase(module);
}

void UnregisterModuleResources(HINSTANCE module) { RegisterModuleResources(module, nullptr); }

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name) {
  UINT id;
  const ModuleResources* res = Find(module);
  if (!res || !IdOf(name, &id)) return nullptr;
  auto it = res->menus.find(id);
  if (it == res->menus.end()) return nullptr;
  HMENU menu = CreateMenu();
  if (!Fill(menu, it->second)) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int chars) {
  if (!buffer || chars <= 0) return 0;
  buffer[0] = 0;
  const ModuleResources* res = Find(module);
  if (!res) return 0;
  auto it = res->strings.find(id);
  if (it == res->strings.end()) return 0;
  // One place is kept for the terminator: a string of 10 characters with chars = 4 copies 3, puts
  // the zero in buffer[3] and returns 3.
  const int n = std::min(static_cast<int>(it->second.size()), chars - 1);
  std::memcpy(buffer, it->second.data(), static_cast<size_t>(n) * sizeof(wchar_t));
  buffer[n] = 0;
  return n;
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT) {
  UINT id;
  const ModuleResources* res = Find(module);
  if (type != IMAGE_ICON || !res || !IdOf(name, &id)) return nullptr;
  auto it = res->icons.find(id);
  if (it == res->icons.end()) return nullptr;
  const ResourceIcon& icon = it->second;
  // The scaling loop reads argb without further checks, so the pixel count must match the stated
  // size exactly.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.argb.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height))
    return nullptr;
  const int w = cx > 0 ? cx : icon.width;
  const int h = cy > 0 ? cy : icon.height;
  if (w > 1024 || h > 1024) return nullptr;
  // Nearest pixel: menu check marks are small and sharp.
  std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Since x < w, the source column x * width / w stays below width. From 16 to 32 pixels, columns
  // 0 and 1 read source column 0 and column 31 reads 15.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[static_cast<size_t>(y) * w + x] =
          icon.argb[static_cast<size_t>(y * icon.height / h) * icon.width + static_cast<size_t>(x * icon.width / w)];
  return CreateIconFromArgb(w, h, pixels.data());
}

bool LoadResourceData(HINSTANCE module, LPCWSTR type, UINT id, std::string* out) {
  const ModuleResources* res = Find(module);
  // Unlike the menu and icon names, the type must be real text: a number packed into the pointer
  // could not be read as a string below.
  if (!res || !type || IS_INTRESOURCE(type)) return false;
  auto it = res->data.find({std::wstring(type), id});
  if (it == res->data.end()) return false;
  if (out) *out = it->second;
  return true;
}

}  // namespace plat
