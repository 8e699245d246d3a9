#include "core/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableLine, ControlCharactersAreWrittenOutTheRestStays) {
  // One line whatever the name holds; UTF-8, quotes and "$(...)" stay as they are.
  EXPECT_EQ(PrintableLine("/h/a\nb\tc\x01\x7f \"文\" $(x) -d"), "/h/a\\nb\\tc\\x01\\x7f \"文\" $(x) -d");
  EXPECT_EQ(PrintableLine(""), "");
  // Bytes that are not UTF-8 (a stray one, a cut sequence, an overlong form,
  // a surrogate) are written out byte by byte; good sequences beside them stay.
  EXPECT_EQ(PrintableLine("a\xff\xfe文\xe6\x96 \xc0\xaf \xed\xa0\x80 \xf0\x9f\x98\x80"),
            "a\\xff\\xfe文\\xe6\\x96 \\xc0\\xaf \\xed\\xa0\\x80 \xf0\x9f\x98\x80");
}

}  // namespace
