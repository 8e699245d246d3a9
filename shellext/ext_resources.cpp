// The extension's resources (see ext_resources.h).
#include "shellext/ext_resources.h"

namespace shellext {
namespace {

// Holds the extension's registration script, menu template, texts and icon, and hands them out as
// one table built on first use. ExtResources fills the table with the small helpers for popups,
// entries and the icon; the module registers it under its handle when it is loaded. In the script,
// NoRemove marks keys shared with other programs, which stay on unregistration, and ForceRemove
// marks the extension's own keys. The names between percent signs are replaced when the script
// runs.
const char kRegistration[] = R"(HKCR
{
	NoRemove CLSID
	{
		ForceRemove %CLSID% = s '%DESCRIPTION%'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
	NoRemove *
	{
		NoRemove ShellEx
		{
			NoRemove ContextMenuHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
		}
	}
	NoRemove Directory
	{
		NoRemove Background
		{
			NoRemove ShellEx
			{
				NoRemove ContextMenuHandlers
				{
					ForceRemove TesselAppExt = s '%CLSID%'
				}
				NoRemove DragDropHandlers
				{
					ForceRemove TesselAppExt = s '%CLSID%'
				}
			}
		}
		NoRemove ShellEx
		{
			NoRemove ContextMenuHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
			NoRemove DragDropHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
		}
	}
	NoRemove Drive
	{
		NoRemove ShellEx
		{
			NoRemove ContextMenuHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
			NoRemove DragDropHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
		}
	}
	NoRemove Folder
	{
		NoRemove ShellEx
		{
			NoRemove ContextMenuHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
			NoRemove DragDropHandlers
			{
				ForceRemove TesselAppExt = s '%CLSID%'
			}
		}
	}
}
)";

// A blue square with a white upward arrow, the check mark of the entries.
plat::ResourceIcon MakeIcon() {
  plat::ResourceIcon icon;
  icon.width = icon.height = 16;
  icon.argb.assign(16 * 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      std::uint32_t pixel = corner ? 0 : 0xFF2D7FF9u;
      const bool shaft = x >= 7 && x <= 8 && y >= 5 && y <= 12;
      // The head widens by one pixel on each side per row: at y = 3 it covers x 7 to 8, at y = 7 x
      // 3 to 12. The shaft overlaps it from y = 5 and runs on to y = 12.
      const bool head = y >= 3 && y <= 7 && x >= 8 - (y - 2) && x <= 7 + (y - 2);
      if (!corner && (shaft || head)) pixel = 0xFFFFFFFFu;
      icon.argb[static_cast<size_t>(y) * 16 + x] = pixel;
    }
  }
  return icon;
}

// MF_POPUP marks the item as a submenu; it gets no identifier of its own, since only entries carry
// commands.
plat::ResourceMenuItem Popup(const wchar_t* text, std::vector<plat::ResourceMenuItem> items) {
  plat::ResourceMenuItem item;
  item.text = text;
  item.flags = plat::MF_POPUP;
  item.items = std::move(items);
  return item;
}

plat::ResourceMenuItem Entry(plat::UINT id, const wchar_t* text) {
  plat::ResourceMenuItem item;
  item.id = id;
  item.text = text;
  return item;
}

}  // namespace

// The table is never freed, so the pointer registered at load time stays good until the module is
// unregistered.
const plat::ModuleResources& ExtResources() {
  static const plat::ModuleResources* resources = [] {
    auto* r = new plat::ModuleResources;
    // The identifiers are command offsets, not final menu identifiers. Offset 4 stands in two
    // popups, so both entries mean the same command.
    r->menus[104] = {
        Popup(L"根文件夹", {Popup(L"Veyra云盘", {Entry(2, L"立即进行一次同步")})}),
        Popup(L"普通文件夹", {Popup(L"Veyra云盘", {Entry(3, L"立即进行一次同步")})}),
        Popup(L"文件", {Popup(L"Veyra云盘", {Entry(4, L"立即进行一次同步(&S)")})}),
        Popup(L"多文件", {Popup(L"Veyra云盘", {Entry(4, L"立即进行一次同步(&S)")})}),
        Popup(L"Veyra云盘公用", {Entry(6, L"上传到Lumora")}),
    };
    r->strings = {{1, L"共享设置"},          {2, L"立即进行一次同步"},     {3, L"立即进行一次同步"},
                  {4, L"立即进行一次同步"},  {5, L"找回文件上一个版本"},   {6, L"上传文件到Veyra云盘"},
                  {kDescriptionString, L"Veyra云盘"}, {202, L"从这里进入Veyra云盘同步盘文件夹"}};
    r->icons[107] = MakeIcon();
    // The name and number must match those UpdateRegistry asks for, or registration ends with
    // E_UNEXPECTED.
    r->data[{L"REGISTRY", kRegistryScript}] = kRegistration;
    return r;
  }();
  return *resources;
}

}  // namespace shellext
