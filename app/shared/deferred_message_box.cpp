/*
 * Shows message boxes and runs calls later, from the message loop of the thread that posted them.
 * Posting puts an entry into a per-thread queue and sends a message to that thread's hidden
 * window; QueueProc takes one entry off for each message. The thread therefore has to pump
 * messages, or its entries wait. RunMessageBox skips the queue and blocks until it has a result.
 * An answerer, shared by all threads, can replace the real box in both paths.
 */
#include "app/shared/deferred_message_box.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "app/message_box_wnd.h"
#include "platform/msgloop.h"
#include "platform/win/window.h"

namespace {

constexpr plat::UINT kShowQueuedBox = plat::WM_APP + 0x31;
constexpr plat::UINT kRunQueuedCall = plat::WM_APP + 0x32;
const wchar_t kQueueClass[] = L"LumoraDeferredBoxWnd";

std::mutex& AnswererLock() {
  static std::mutex lock;
  return lock;
}
std::function<int(const MessageBoxRequest&)>& Answerer() {
  static std::function<int(const MessageBoxRequest&)> answer;
  return answer;
}

int ShowBox(MessageBoxRequest& request) {
  // The owner may have been destroyed while the request waited; the box then opens without one.
  if (request.owner && !plat::IsWindow(request.owner)) request.owner = nullptr;
  std::function<int(const MessageBoxRequest&)> answer;
  {
    std::lock_guard<std::mutex> lock(AnswererLock());
    // Copied under the lock but called outside it, so an answerer may itself call
    // SetMessageBoxAnswerer without a deadlock.
    answer = Answerer();
  }
  if (answer) return answer(request);
  auto* box = new CMessageBoxWnd(request.owner, request.title.c_str(), request.text.c_str(), 0, request.buttonKind);
  // A box whose window was not created gives -1 instead of a button result.
  const int result = box->GetHWND() && plat::IsWindow(box->GetHWND()) ? box->DoModal() : -1;
  delete box;
  return result;
}

// The boxes of this thread, in order, and the hidden window whose posted
// messages show them one at a time.
struct BoxQueue {
  std::deque<std::pair<MessageBoxRequest, std::function<void(int)>>> pending;
  std::deque<std::function<void()>> calls;
  plat::HWND window = nullptr;
};
thread_local BoxQueue t_boxes;

plat::LRESULT QueueProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg == kRunQueuedCall) {
    if (t_boxes.calls.empty()) return 0;
    auto call = std::move(t_boxes.calls.front());
    // Taken off before it runs, so a call that pumps messages and re-enters this procedure finds
    // the next entry, not this one again.
    t_boxes.calls.pop_front();
    if (call) call();
    return 0;
  }
  if (msg != kShowQueuedBox) return plat::DefWindowProcW(hwnd, msg, wParam, lParam);
  if (t_boxes.pending.empty()) return 0;
  auto next = std::move(t_boxes.pending.front());
  t_boxes.pending.pop_front();
  const int result = ShowBox(next.first);
  if (next.second) next.second(result);
  return 0;
}

plat::HWND QueueWindow() {
  if (t_boxes.window && plat::IsWindow(t_boxes.window)) return t_boxes.window;
  static std::once_flag registered;
  // The class is registered once for the process, while each thread creates its own window of it.
  std::call_once(registered, [] {
    plat::WNDCLASSEXW wc;
    wc.lpfnWndProc = &QueueProc;
    wc.lpszClassName = kQueueClass;
    plat::RegisterClassExW(&wc);
  });
  t_boxes.window = plat::CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, plat::HWND_MESSAGE, nullptr, nullptr,
                                         nullptr);
  return t_boxes.window;
}

}  // namespace

bool PostMessageBox(MessageBoxRequest request, std::function<void(int)> done) {
  plat::HWND window = QueueWindow();
  if (!window) return false;
  t_boxes.pending.emplace_back(std::move(request), std::move(done));
  if (plat::PostMessageW(window, kShowQueuedBox, 0, 0)) return true;
  // Without a message the entry would never get its turn, so it is taken back; false means that
  // done will not be called.
  t_boxes.pending.pop_back();
  return false;
}

int RunMessageBox(MessageBoxRequest request) { return ShowBox(request); }

bool PostDeferredCall(std::function<void()> call) {
  plat::HWND window = QueueWindow();
  if (!window) return false;
  t_boxes.calls.push_back(std::move(call));
  if (plat::PostMessageW(window, kRunQueuedCall, 0, 0)) return true;
  t_boxes.calls.pop_back();
  return false;
}

// An empty function brings the real box back. The answerer is read when a box is due, so a change
// also reaches requests already queued.
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRequest&)> answer) {
  std::lock_guard<std::mutex> lock(AnswererLock());
  Answerer() = std::move(answer);
}
