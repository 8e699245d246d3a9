/*
 * Checks the skin name and folder path that hold before anything sets a name.
 */
#include "core/skin.h"

#include <gtest/gtest.h>

#include "core/xmlconfig.h"

namespace {

TEST(Skin, SkinFolderBeforeInit) {
  EXPECT_EQ(GetSkinName(), L"quillbox");
  EXPECT_EQ(GetSkinFolder(false), GetSkinDirectory(true) + L"quillbox");
  EXPECT_EQ(GetSkinFolder(true), GetSkinDirectory(false) + L"/quillbox/");
}

}  // namespace
