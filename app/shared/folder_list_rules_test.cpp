// Name edits, the delete question and the Delete key's tips.
#include "app/shared/folder_list_rules.h"

#include <gtest/gtest.h>

#include "core/pathutil.h"
#include "core/test_tempdir.h"

namespace {

// Shared message endings: the tables below put 文件 for a file or 文件夹 for a folder in front, so one
// ending serves both. Whole strings are compared, so even the blank after the last quote counts.
const std::wstring kBadChars = L"名不能包含以下字符：\\ / ? | : * < > \" ";
const std::wstring kSpaces = L"名不能以空格开始或者结束，请重新输入！";
const std::wstring kEmptyOrLong = L"名为空或超出限制，请重新输入！";

TEST(NameEditRules, SplittingKeepsTheExtensionOfFilesOnly) {
  struct Case {
    std::wstring name;
    bool folder;
    std::wstring base, extension;
  };
  // A file name is cut at its last dot and the dot goes with the extension, so report.final.docx
  // gives report.final and .docx. The edge rows pin a leading dot, which leaves an empty base, and
  // a folder, whose dot does not split it.
  const Case cases[] = {
      {L"a.txt", false, L"a", L".txt"},
      {L"report.final.docx", false, L"report.final", L".docx"},
      {L"README", false, L"README", L""},
      {L".hidden", false, L"", L".hidden"},
      {L"x.y", true, L"x.y", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    const ItemNameParts parts = SplitItemName(c.name, c.folder);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(NameEditRules, ConfirmedTextDecidesTheCallAndTheMessage) {
  using O = NameEditOutcome;
  const ItemNameParts file{L"a", L".txt"}, bare{L"README", L""}, folder{L"x.y", L""}, none{L"", L""};
  // The limit counts the extension too: 246 + 4 = 250 is accepted and 247 + 4 = 251 is refused,
  // though the typed text alone is under 250 in both rows.
  const std::wstring fill246(246, L'n');  // + ".txt" = 250
  const std::wstring fill247(247, L'n');
  struct Case {
    const char* what;
    bool placeholder, isFile;
    ItemNameParts old;
    std::wstring text;
    O::Call call;
    std::wstring fullName, message;
  };
  // The rows also fix the order of the checks. Text with both a bad character and outer spaces
  // reports the character, and the unchanged a? still gets a message, so characters are tested
  // before the comparison with the old name. A valid unchanged name gives no call and no message.
  const Case cases[] = {
      {"the extension is kept", false, true, file, L"b", O::kRename, L"b.txt", L""},
      {"a space inside is fine", false, true, file, L"my notes", O::kRename, L"my notes.txt", L""},
      {"a file without extension", false, true, bare, L"LICENSE", O::kRename, L"LICENSE", L""},
      {"a folder with a dot stays whole", false, false, folder, L"x.z", O::kRename, L"x.z", L""},
      {"250 characters with the extension", false, true, file, fill246, O::kRename, fill246 + L".txt", L""},
      {"251 characters", false, true, file, fill247, O::kNone, L"", L"文件" + kEmptyOrLong},
      {"leading space", false, true, file, L" b", O::kNone, L"", L"文件" + kSpaces},
      {"trailing tab", false, false, folder, L"b\t", O::kNone, L"", L"文件夹" + kSpaces},
      {"bad character", false, true, file, L"a:b", O::kNone, L"", L"文件" + kBadChars},
      {"bad character and spaces", false, true, file, L" a|b ", O::kNone, L"", L"文件" + kBadChars},
      {"unchanged name", false, true, file, L"a", O::kNone, L"", L""},
      {"unchanged name without extension", false, true, bare, L"README", O::kNone, L"", L""},
      {"unchanged name is case-sensitive", false, true, file, L"A", O::kRename, L"A.txt", L""},
      {"unchanged name with a bad character", false, true, ItemNameParts{L"a?", L".txt"}, L"a?", O::kNone, L"",
       L"文件" + kBadChars},
      {"empty name", false, true, file, L"", O::kNone, L"", L"文件" + kEmptyOrLong},
      {"new folder", true, false, none, L"相册", O::kCreateFolder, L"相册", L""},
      {"new folder with an empty name", true, false, none, L"", O::kNone, L"", L"文件夹" + kEmptyOrLong},
      {"new folder with a slash", true, false, none, L"a/b", O::kNone, L"", L"文件夹" + kBadChars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NameEditOutcome out = DecideNameEdit(c.placeholder, c.isFile, c.old, c.text);
    EXPECT_EQ(out.call, c.call);
    EXPECT_EQ(out.fullName, c.fullName);
    EXPECT_EQ(out.message, c.message);
  }
}

TEST(DeleteRules, QuestionFollowsTheFocusedItemAndTheCount) {
  struct Case {
    bool focusedIsFile;
    int n;
    std::wstring text;
    bool tooMany;
  };
  // The focused item's kind matters for a single item only; from 2 on, the text gives the count.
  // 60 is still accepted, and 61 swaps the question for a refusal.
  const Case cases[] = {
      {true, 1, L"是否删除选中文件?", false},
      {false, 1, L"是否删除选中文件夹?", false},
      {true, 2, L"是否删除选中的 2 项？", false},
      {false, 60, L"是否删除选中的 60 项？", false},
      {true, 61, L"您操作的文件太多，请分多次处理。", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const DeleteQuestion q = MakeDeleteQuestion(c.focusedIsFile, c.n);
    EXPECT_EQ(q.text, c.text);
    EXPECT_EQ(q.tooMany, c.tooMany);
  }
}

TEST(AcceleratorTips, ReasonPicksTheTipOfTheFile) {
  TestTempDir dir;
  dir.Write("acceleratortips.xml",
            "<acceleratortips><tip id=\"accelerator_stopsync\" value=\"stopped\"/>"
            "<tip id=\"accelerator_foldercopy\" value=\"copying\"/>"
            "<tip id=\"accelerator_systemfolder\" value=\"system\"/>"
            "<tip id=\"accelerator_syncing\"/></acceleratortips>");
  SetConfigDirectoryOverride(dir.wpath());
  struct Case {
    int reason;
    std::wstring tip;
  };
  // Reasons are matched as whole numbers, not as flags: 3 would be 1 and 2 together, yet it gets
  // no tip, just like 0 and 16.
  const Case cases[] = {{1, L"stopped"}, {2, L"copying"}, {4, L"system"}, {8, L""}, {0, L""}, {3, L""}, {16, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(GetAcceleratorTip(c.reason), c.tip);
  }
  TestTempDir empty;
  SetConfigDirectoryOverride(empty.wpath());
  // Reason 4 had a tip from the first directory, so an empty result here shows that the earlier
  // text is not reused after the directory changes.
  EXPECT_EQ(GetAcceleratorTip(4), L"");
  // Must run before the loop below, which reads the shipped file, and before the temporary
  // directories go away at the end of the test.
  SetConfigDirectoryOverride(L"");
  // The shipped file names every reason.
  for (int reason : {1, 2, 4, 8}) EXPECT_FALSE(GetAcceleratorTip(reason).empty()) << reason;
}

}  // namespace
