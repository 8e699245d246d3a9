#include "core/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableLine, ControlCharactersAreWrittenOutTheRestStays) {
  // One line whatever the name holds; UTF-8, quotes and "$(...)" stay as they are.
  EXPECT_EQ(PrintableLine("/h/a\nb\tc\x01\x7f \"文\" $(x) -d"), "/h/a\\nb\\tc\\x01\\x7f \"文\" $(x) -d");
  EXPECT_EQ(PrintableLine(""), "");
}

}  // namespace
