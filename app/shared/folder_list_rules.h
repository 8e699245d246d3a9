#pragma once
// The rules of the cloud file list that need no window: what a confirmed
// name edit asks of the model and tells the user, the delete question, and
// the Delete key's tips from acceleratortips.xml.

#include <string>

// At most this many items go into one delete.
constexpr int kMaxItemsPerDelete = 60;
// A name with its extension may have at most this many characters.
constexpr std::size_t kMaxItemNameLength = 250;

// A file's name splits at its last "." (the extension keeps the dot); a
// folder's name stays whole.
struct ItemNameParts {
  std::wstring base;
  std::wstring extension;
};
ItemNameParts SplitItemName(const std::wstring& name, bool isFolder);

// What a confirmed edit does. placeholder: the row of a folder being made.
// kindIsFile: the edited item is a file (the message speaks of "文件").
struct NameEditOutcome {
  enum Call { kNone, kCreateFolder, kRename };
  Call call = kNone;
  std::wstring fullName;  // the text with the kept extension
  std::wstring message;   // empty: no box
};
NameEditOutcome DecideNameEdit(bool placeholder, bool kindIsFile, const ItemNameParts& old, const std::wstring& text);

// The delete question for n selected items; the focused item decides the
// single-item wording. tooMany: the notice that replaces it above the limit.
struct DeleteQuestion {
  std::wstring text;
  bool tooMany = false;
};
DeleteQuestion MakeDeleteQuestion(bool focusedIsFile, int n);

// The tip of acceleratortips.xml for the model's reason; empty for other
// reasons or a missing file, element or attribute.
std::wstring GetAcceleratorTip(int reason);
