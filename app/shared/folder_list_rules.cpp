/*
 * Decides on plain values alone, so callers show the boxes and call the model themselves. A name
 * is split first, and the parts then go into the edit decision, which puts the kept extension
 * back. Only the accelerator tip reads anything outside its arguments.
 */
#include "app/shared/folder_list_rules.h"

#include <cwchar>
#include <cwctype>

#include "core/xmlconfig.h"

ItemNameParts SplitItemName(const std::wstring& name, bool isFolder) {
  if (isFolder) return {name, L""};
  // "a.tar.gz" gives "a.tar" and ".gz"; ".txt" gives an empty base.
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return {name, L""};
  return {name.substr(0, dot), name.substr(dot)};
}

NameEditOutcome DecideNameEdit(bool placeholder, bool kindIsFile, const ItemNameParts& old, const std::wstring& text) {
  NameEditOutcome out;
  const bool badChar = text.find_first_of(L"\\/?|:*<>\"") != std::wstring::npos;
  out.fullName = text + old.extension;
  // The extension counts: 246 characters plus ".txt" just fit.
  const bool tooLong = out.fullName.size() > kMaxItemNameLength;
  std::size_t first = 0, last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  // A text of spaces only trims to length 0 and also counts here.
  const bool spaceAtEnds = last - first != text.size();
  const bool valid = !tooLong && !spaceAtEnds && !badChar;
  bool emptied = false;
  if (placeholder) {
    if (!text.empty() && valid) out.call = NameEditOutcome::kCreateFolder;
    else emptied = true;
  } else if (!text.empty() && text != old.base) {
    if (valid) out.call = NameEditOutcome::kRename;
    else emptied = true;
  }
  // An unchanged name with a space at an end leaves emptied false, so it passes silently; a
  // changed one gets the message.
  const bool empty = text.empty() || emptied;
  if (empty || badChar || tooLong) {
    const std::wstring kind = kindIsFile ? L"文件" : L"文件夹";
    if (badChar) out.message = kind + L"名不能包含以下字符：\\ / ? | : * < > \" ";
    else if (spaceAtEnds) out.message = kind + L"名不能以空格开始或者结束，请重新输入！";
    else out.message = kind + L"名为空或超出限制，请重新输入！";
  }
  if (out.call == NameEditOutcome::kNone) out.fullName.clear();
  return out;
}

DeleteQuestion MakeDeleteQuestion(bool focusedIsFile, int n) {
  DeleteQuestion q;
  q.text = focusedIsFile ? L"是否删除选中文件?" : L"是否删除选中文件夹?";
  if (n > 1) {
    wchar_t text[64];
    std::swprintf(text, 64, L"是否删除选中的 %d 项？", n);
    q.text = text;
  }
  // 60 items still get the question, 61 the notice.
  if (n > kMaxItemsPerDelete) {
    q.text = L"您操作的文件太多，请分多次处理。";
    q.tooMany = true;
  }
  return q;
}

std::wstring GetAcceleratorTip(int reason) {
  const wchar_t* key = nullptr;
  // Reasons are matched whole: 3 is not read as 1 and 2, and gives no tip.
  switch (reason) {
    case 1: key = L"accelerator_stopsync"; break;
    case 2: key = L"accelerator_foldercopy"; break;
    case 4: key = L"accelerator_systemfolder"; break;
    case 8: key = L"accelerator_syncing"; break;
    default: return std::wstring();
  }
  std::wstring tip;
  if (!GetXmlConfigString(tip, key, L"acceleratortips.xml", L"value", L"id")) return std::wstring();
  return tip;
}
