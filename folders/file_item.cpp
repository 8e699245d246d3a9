/*
 * Builds list and picture-viewer items from cloud records, and orders, searches and edits the
 * record lists themselves. The builders copy a record's texts into wide strings, take an icon from
 * CFileSystemManager and, where thumbnails apply, ask the thumbnail managers for a local image.
 * Sorting runs through FileItemComparer, which picks a natural-name, text or size comparison;
 * SortFileList sets null entries aside first, because the comparer cannot place them. Item times
 * and the time sort both choose their stamp through TimeText, so they read the same field.
 * CFileItemHelper has no fields, so nothing carries over in it between calls.
 */
#include "folders/file_item.h"

#include <sys/stat.h>

#include <iterator>
#include <vector>

#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/file_system_manager.h"

FileItem::FileItem() = default;
FileItem::~FileItem() = default;
PictureFileItem::PictureFileItem() = default;
PictureFileItem::~PictureFileItem() = default;

namespace {

std::shared_ptr<std::wstring> Text(const std::wstring& text) { return std::make_shared<std::wstring>(text); }
std::shared_ptr<std::wstring> Utf8Text(const std::string& text) { return Utf8ToWidePtr(text); }

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Upper-case letters of the common alphabets to lower case; other
// characters stay as they are.
uint32_t FoldCase(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                               // Latin Extended-A: pairs
    // In these two ranges the capitals are the odd code points (0x139 goes to 0x13A); in the rest
    // of the block they are the even ones.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    // These letters have no partner next to them, so the pair rule would turn them into unrelated
    // letters.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  // 0x3A2 is an unassigned gap in the row of Greek capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
  return c;
}

// Compares the digit runs [a, aEnd) and [b, bEnd) by value.
int CompareDigitRuns(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) {
  while (a < aEnd && *a == L'0') ++a;
  while (b < bEnd && *b == L'0') ++b;
  // With leading zeros gone, the longer run is the larger number. Nothing is converted to an
  // integer, so a run of any length cannot overflow. "007" against "12" leaves one digit against
  // two and gives -1.
  if ((aEnd - a) != (bEnd - b)) return (aEnd - a) < (bEnd - b) ? -1 : 1;
  for (; a < aEnd; ++a, ++b)
    if (*a != *b) return *a < *b ? -1 : 1;
  // Runs of equal value tie even when their zeros differ ("7" and "007"), and the caller goes on
  // with the text after them.
  return 0;
}

// Where a digit run stands among single characters.
constexpr uint32_t kDigitRunKey = L'0';

bool FileExists(const std::wstring& path) {
  struct stat sb {};
  return !path.empty() && ::stat(ToFsPath(path).c_str(), &sb) == 0;
}

// Text after the last dot: "a.tar.gz" gives "gz", while "notes" and "notes." both give an empty
// type.
std::string TypeText(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Returns a reference into the record, so the result must not outlive it.
const std::string& TimeText(const FILEBASE_INFO& record) {
  return record.lastOpTime.empty() ? record.createDate : record.lastOpTime;
}

}  // namespace

// Walks both names together, taking a whole digit run as one unit when both sides have one.
// "file2" goes before "file10" because 2 is less than 10. A result of 0 does not mean identical
// texts: "A01" and "a1" tie.
int StrCmpLogicalW(const std::wstring& a, const std::wstring& b) {
  const wchar_t* pa = a.c_str();
  const wchar_t* ea = pa + a.size();
  const wchar_t* pb = b.c_str();
  const wchar_t* eb = pb + b.size();
  while (pa < ea && pb < eb) {
    const bool digitA = IsAsciiDigit(*pa);
    const bool digitB = IsAsciiDigit(*pb);
    if (digitA && digitB) {
      const wchar_t* ra = pa;
      const wchar_t* rb = pb;
      while (ra < ea && IsAsciiDigit(*ra)) ++ra;
      while (rb < eb && IsAsciiDigit(*rb)) ++rb;
      if (int c = CompareDigitRuns(pa, ra, pb, rb)) return c;
      pa = ra;
      pb = rb;
      continue;
    }
    // Here at most one side is a digit. It stands as '0' whatever its value, so all numbers take
    // the same place among other characters: "a5" goes after "a-" and before "ab".
    const uint32_t ka = digitA ? kDigitRunKey : FoldCase(static_cast<uint32_t>(*pa));
    const uint32_t kb = digitB ? kDigitRunKey : FoldCase(static_cast<uint32_t>(*pb));
    if (ka != kb) return ka < kb ? -1 : 1;
    ++pa;
    ++pb;
  }
  // One name ran out while everything before was equal, so the shorter one goes first.
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

int AsciiCaseCompare(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes keep the non-ASCII bytes of UTF-8 text above ASCII; a signed char would put
    // them below it.
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 0x20);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 0x20);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int32_t RecordModifyTime(const FILEBASE_INFO& record) {
  return static_cast<int32_t>(static_cast<uint32_t>(TimeStringToTime(TimeText(record))));
}

bool FileItemComparer::operator()(const FILEBASE_INFO* a, const FILEBASE_INFO* b) const {
  // A null compares as equal to everything, which is no consistent order once nulls are mixed with
  // records. Take them out before sorting.
  if (!a || !b) return false;
  const bool folderA = a->kind == FileKind_Folder;
  const bool folderB = b->kind == FileKind_Folder;
  // The folder and file tests come before the sort order is looked at, so folders lead in
  // descending lists too.
  if (a->kind == FileKind_File && folderB) return false;
  if (folderA && b->kind == FileKind_File) return true;
  const bool ascending = sortOrder == SortOrder_Ascending;
  switch (sortType) {
    case SortType_Size: {
      // Two folders count as equal here, so a stable sort leaves them in their previous order. The
      // test also guards the casts to FILE_INFO below.
      if (a->kind != FileKind_File || b->kind != FileKind_File) return false;
      const uint64_t sa = static_cast<uint64_t>(static_cast<const FILE_INFO*>(a)->size);
      const uint64_t sb = static_cast<uint64_t>(static_cast<const FILE_INFO*>(b)->size);
      // Descending uses the opposite strict comparison, not a negated one: equal elements must
      // give false both ways, or the sort has no valid order.
      return ascending ? sa < sb : sa > sb;
    }
    case SortType_Time: {
      // Stamps are compared as text, which matches time order only while they share one
      // fixed-width format with the year first. An empty stamp goes first when ascending.
      const int c = AsciiCaseCompare(TimeText(*a), TimeText(*b));
      return ascending ? c < 0 : c > 0;
    }
    case SortType_Type: {
      const int c = AsciiCaseCompare(TypeText(a->name), TypeText(b->name));
      return ascending ? c < 0 : c > 0;
    }
    // Names, and any sort type without a case above. Names are widened first so that FoldCase sees
    // characters, not UTF-8 bytes.
    default: {
      const int c = StrCmpLogicalW(Utf8ToWide(a->name), Utf8ToWide(b->name));
      return ascending ? c < 0 : c > 0;
    }
  }
}

// ---- builders ----

std::shared_ptr<std::wstring> CFileItemHelper::GetLargeIconPath(const std::wstring& iconPath) const {
  const size_t dot = iconPath.rfind(L'.');
  if (dot == std::wstring::npos) return Text(L"");
  // "doc.png" becomes "doc_l.png".
  const std::wstring candidate = iconPath.substr(0, dot) + L"_l" + iconPath.substr(dot);
  // The pointer itself is never null; callers dereference it and test for empty text.
  return Text(FileExists(candidate) ? candidate : std::wstring());
}

std::shared_ptr<FileItem> CFileItemHelper::CreateFileItem(const FILEBASE_INFO* record,
                                                          const std::shared_ptr<_thumbnailContentext>& context,
                                                          bool useThumbnail, bool requestThumbnail) const {
  if (!record) return nullptr;
  const CFileSystemManager& service = CFileSystemManager::Get();
  auto largeOrIcon = [this](const std::shared_ptr<std::wstring>& icon) {
    std::shared_ptr<std::wstring> large = GetLargeIconPath(*icon);
    return large->empty() ? Text(*icon) : large;
  };
  auto item = std::make_shared<FileItem>();
  if (record->kind == FileKind_Folder) {
    // A folder record of another class gives null here and is treated as having no group space.
    const auto* folder = dynamic_cast<const FOLDER_INFO*>(record);
    item->id = Utf8Text(record->id);
    item->starLabel = record->starLabel;
    item->isNewItem = record->isNewItem;
    item->isDir = 1;
    item->name = Utf8Text(record->name);
    item->isFolder = 1;
    // Otherwise modifyTime keeps its default of 0.
    if (CFileSystemManager::IsIdPositive(record)) item->modifyTime = RecordModifyTime(*record);
    const bool groupSpace = folder && !folder->groupSpaceId.empty();
    item->iconPath = Text(service.GetIconFileName(record, groupSpace, false, false));
    item->previewPath = largeOrIcon(item->iconPath);
    item->editable = record->editable ? 1 : 0;
    // A folder item leaves path and parentFolderId as null pointers and mediaType at its default
    // of 4.
    return item;
  }
  if (record->kind != FileKind_File) return nullptr;
  const auto* file = static_cast<const FILE_INFO*>(record);
  item->isDir = 0;
  item->name = Utf8Text(record->name);
  item->isFolder = 0;
  item->size = static_cast<uint64_t>(file->size);
  item->path = Utf8Text(record->path);
  item->id = Utf8Text(record->id);
  item->starLabel = record->starLabel;
  item->parentFolderId = Utf8Text(record->parentFolderId);
  item->editable = record->editable ? 1 : 0;
  item->modifyTime = RecordModifyTime(*record);
  item->mediaType = record->mediaType;
  item->iconPath = Text(service.GetIconFileName(record, false, false, false));
  if (service.GetMediaType(record->name) == 1 && useThumbnail) {
    item->mediaType = 1;
    IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List);
    // The request goes out before the local lookup, so it is made even when a local picture
    // already exists.
    if (thumbnails && requestThumbnail) thumbnails->AddThumbnailRequest(record, kThumbnailSizeSmall, context, 0);
    std::string local;
    if (thumbnails && thumbnails->GetLocalThumbnailPath(record, kThumbnailSizeSmall, local, 0)) {
      item->previewPath = Text(AnsiToWide(local));
    } else {
      item->previewPath = largeOrIcon(item->iconPath);
      // Only a call that made no request clears pending ones, so it cannot drop the request added
      // above.
      if (thumbnails && !requestThumbnail) thumbnails->ClearPendingRequests();
    }
  } else {
    item->previewPath = largeOrIcon(item->iconPath);
  }
  return item;
}

std::shared_ptr<PictureFileItem> CFileItemHelper::CreatePictureFileItem(
    const FILEBASE_INFO* record, const std::shared_ptr<_thumbnailContentext>& largeContext,
    const std::shared_ptr<_thumbnailContentext>& stripContext, bool useThumbnail, bool requestThumbnail) const {
  if (!record || record->kind != FileKind_File) return nullptr;
  const CFileSystemManager& service = CFileSystemManager::Get();
  const auto* file = static_cast<const FILE_INFO*>(record);
  auto item = std::make_shared<PictureFileItem>();
  item->name = Utf8Text(record->name);
  item->size = static_cast<uint64_t>(file->size);
  item->modifyTime = RecordModifyTime(*record);
  const std::wstring typeIcon = service.GetIconFileName(record, false, false, false);
  if (service.GetMediaType(record->name) == 1 && useThumbnail) {
    IThumbnailManager* strip = GetThumbnailManager(ThumbnailMode_Strip);
    IThumbnailManager* large = GetThumbnailManager(ThumbnailMode_Large);
    if (requestThumbnail) {
      // Set before the context is handed over with the large request below.
      if (largeContext) largeContext->previewFlag = 1;
      if (strip) strip->AddThumbnailRequest(record, kThumbnailSizeSmall, stripContext, 0);
      if (large) large->AddThumbnailRequest(record, kThumbnailSizeLarge, largeContext, 0);
    }
    std::string local;
    const bool stripFound = strip && strip->GetLocalThumbnailPath(record, kThumbnailSizeSmall, local, 0);
    if (stripFound) item->thumbnailPath = Text(AnsiToWide(local));
    // Drops the strip path, so that it cannot carry over into the large lookup.
    local.clear();
    // Without a local large picture largePicturePath stays null, unlike thumbnailPath, which falls
    // back to the type icon.
    if (large && large->GetLocalThumbnailPath(record, kThumbnailSizeLarge, local, 0))
      item->largePicturePath = Text(AnsiToWide(local));
    if (!stripFound) item->thumbnailPath = Text(typeIcon);
    if (!requestThumbnail) {
      if (!stripFound && strip) strip->ClearPendingRequests();
      if (large) large->ClearPendingRequests();
    }
  } else {
    item->thumbnailPath = Text(typeIcon);
    std::shared_ptr<std::wstring> largeIcon = GetLargeIconPath(typeIcon);
    item->largePicturePath = largeIcon->empty() ? Text(typeIcon) : largeIcon;
  }
  return item;
}

// ---- lists ----

void CFileItemHelper::SortFileList(FileBaseList* list, SortType type, SortOrder order) const {
  if (!list) return;
  // Null entries keep their positions; the records around them are sorted.
  std::vector<size_t> nullPositions;
  FileBaseList records;
  size_t position = 0;
  for (auto& entry : *list) {
    if (entry)
      records.push_back(std::move(entry));
    else
      nullPositions.push_back(position);
    ++position;
  }
  // Only non-null records are in this list, as the comparer requires.
  records.sort(FileItemComparer(type, order));  // a stable merge sort
  list->clear();
  auto nextNull = nullPositions.begin();
  // Rebuilds the original length. [B, null, A] gives null position 1 and sorted records A, B,
  // hence [A, null, B]. Nulls and records add up to position, so front() always has an element.
  for (size_t i = 0; i < position; ++i) {
    if (nextNull != nullPositions.end() && *nextNull == i) {
      list->push_back(nullptr);
      ++nextNull;
    } else {
      list->push_back(std::move(records.front()));
      records.pop_front();
    }
  }
}

int CFileItemHelper::CollectSelectedItems(FileBaseList& out, const std::vector<int>& indexes,
                                          const FileBaseList& list) const {
  // The copy gives access by index and is complete before out grows, so out may be the same list.
  std::vector<std::shared_ptr<FILEBASE_INFO>> byPosition(list.begin(), list.end());
  for (int index : indexes) {
    // A negative index becomes a huge unsigned value (-1 gives 4294967295), so the one range test
    // skips it as well. Repeated indexes add the record again.
    const auto position = static_cast<unsigned int>(index);
    if (position < byPosition.size()) out.push_back(byPosition[position]);
  }
  return 1;
}

// Takes the records of b whose keys also occur in a, in ascending key order; the records held by a
// are not used.
int CFileItemHelper::CollectMappedItems(FileBaseList& out, const std::map<int, std::shared_ptr<FILEBASE_INFO>>& a,
                                        const std::map<int, std::shared_ptr<FILEBASE_INFO>>& b) const {
  for (const auto& entry : a) {
    auto it = b.find(entry.first);
    if (it != b.end()) out.push_back(it->second);
  }
  return 1;
}

// The returned pointer is borrowed from the list's shared_ptr. Null means either a position out of
// range or a null entry.
FILEBASE_INFO* CFileItemHelper::GetItemAt(int position, const FileBaseList& list) const {
  if (position < 0 || static_cast<size_t>(position) >= list.size()) return nullptr;
  auto it = list.begin();
  std::advance(it, position);
  return it->get();
}

int CFileItemHelper::AppendItem(const std::shared_ptr<FILEBASE_INFO>& record, FileBaseList& list) const {
  if (!record) return 0;
  list.push_back(record);
  return 1;
}

int CFileItemHelper::FindItemIndexById(const std::string& id, const FileBaseList& list) const {
  int position = 0;
  for (const auto& entry : list) {
    if (entry && entry->id == id) return position;
    ++position;
  }
  return -1;
}

FILEBASE_INFO* CFileItemHelper::FindItemById(const FileBaseList& list, const std::string& id) const {
  for (const auto& entry : list)
    if (entry && entry->id == id) return entry.get();
  return nullptr;
}

int CFileItemHelper::RemoveItemById(const std::string& id, FileBaseList& list, int& position) const {
  // Counts along with the search, so after a failed one it holds the last index, or -1 for an
  // empty list. Only a return of 1 makes it meaningful.
  position = -1;
  for (auto it = list.begin(); it != list.end(); ++it) {
    ++position;
    if (*it && (*it)->id == id) {
      list.erase(it);
      return 1;
    }
  }
  return 0;
}

int CFileItemHelper::RemoveItemsInMap(FileBaseList& list, const std::shared_ptr<std::map<std::string, int>>& ids) const {
  if (!ids || ids->empty() || list.empty()) return 0;
  const size_t before = list.size();
  list.remove_if([&ids](const std::shared_ptr<FILEBASE_INFO>& entry) {
    // Only the map's keys matter, not its values. Null entries and records with an empty id stay,
    // even if the map has an empty key.
    return entry && !entry->id.empty() && ids->count(entry->id) != 0;
  });
  return list.size() != before ? 1 : 0;
}
