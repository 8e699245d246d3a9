#pragma once
// The skin the library takes its own images from.

#include <string>

#include "core/export.h"

// The skin name is "quillbox" when the library loads; the start-up
// (OVTessel::Init) sets "orvanebck".
LUMORA_API void SetSkinName(const std::wstring& name);
LUMORA_API std::wstring GetSkinName();
// <program folder>/skin/<skin name>, with a final "/" when asked.
LUMORA_API std::wstring GetSkinFolder(bool trailingSlash);
