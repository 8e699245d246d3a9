#pragma once
// The drag out of the browser window through a placeholder file. The drag
// carries one empty local file with a fixed marker name; the file
// manager's plug-in finds the marker in a drop onto a folder and sends
// that folder back ("senddroppath"); the copy of the placeholder there is
// removed again and the folder kept, so that the list that started the
// drag downloads the dragged items into it once the drag has ended.
//
// Threads: the drag and the selection belong to the user-interface thread;
// drop folders arrive on the command window's thread, normally while the
// user-interface thread waits in the drag loop. The drop path and the
// selection share one lock, and readers get copies.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/types.h"

// The marker the plug-in and the drop targets look for in dropped paths.
inline constexpr const wchar_t* kDragPlaceholderMarker = L"{E7E487E8-833C-465c-8979-D8B0EDB55DDF}";
inline constexpr const wchar_t* kDragPlaceholderExtension = L".orvane";

class CDragFileListManager {
 public:
  static CDragFileListManager& GetInstance();

  void SetDragSelection(std::shared_ptr<std::vector<int>> selection);
  // A copy of the selected data indices; empty when none is set.
  std::vector<int> GetDragSelection();
  bool HasDragSelection();
  // Runs the drag (blocking in the drag loop) and gives the effect it ended
  // with; 0 when no drag took place.
  plat::DWORD StartDrag(const std::wstring& itemImage, plat::POINT cursor, int count);
  std::wstring GetDropPath();
  // Keeps the folder and removes a placeholder copy there; 1 when one was
  // found.
  int SetDropPath(const std::wstring& path);
  // 1 no drop path, -1 no drag selection, 0 otherwise.
  int OnDropPathReceived();
  // 1 when the folder held a placeholder copy (now removed), else 0.
  int RemovePlaceholder(const std::wstring& folder);
  virtual int OnDragEnd();

  const std::wstring& PlaceholderPath() const { return m_placeholder; }
  // The badge of a drag of count items.
  const std::wstring& BadgeFor(int count) const { return count >= 10 ? m_multiBadge : m_singleBadge; }
  // Forgets the drop path and the selection.
  void Clear();

 protected:
  CDragFileListManager();
  virtual ~CDragFileListManager() = default;

 private:
  std::mutex m_lock;  // the drop path and the selection
  std::shared_ptr<std::vector<int>> m_selection;
  std::wstring m_dropPath;
  const std::wstring m_placeholder;
  const std::wstring m_singleBadge;
  const std::wstring m_multiBadge;
};
