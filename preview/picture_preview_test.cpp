/*
 * Exercises the picture viewer model through its public calls, first on folders built in memory
 * and then, for deletion, against the client emulator. The in-memory tests give each picture an id
 * that holds its list index, so an expected index can be read straight from the id. Moves change
 * the model at once, but listener calls made from another thread are posted and arrive when the
 * test pumps the main thread's messages. Both fixtures pump once more at the end and then stop the
 * thumbnail managers, which are shared by the whole process.
 */
#include "preview/picture_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/sign_in_engine.h"
#include "api/emulator_fixture.h"
#include "core/env.h"
#include "core/strutil.h"
#include "folders/preview_notify.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"
#include "platform/msgloop.h"
#include "preview/thumbnail_manager.h"

namespace {

// Builds a folder with count pictures plus a document and a subfolder after every third one.
// Pictures(5) gives nine entries, because i = 0 and i = 3 each add two, yet the viewer must count
// five and keep "p3" at index 3.
std::shared_ptr<FOLDER_INFO> Pictures(int count) {
  auto folder = std::make_shared<FOLDER_INFO>();
  for (int i = 0; i < count; ++i) {
    auto file = std::make_shared<FILE_INFO>();
    file->id = "p" + std::to_string(i);
    file->name = "photo" + std::to_string(i) + ".jpg";
    file->mediaType = 1;
    folder->childList.push_back(file);
    if (i % 3 == 0) {  // other entries are left out of the picture list
      auto doc = std::make_shared<FILE_INFO>();
      doc->id = "d" + std::to_string(i);
      doc->name = "notes.txt";
      doc->mediaType = 4;
      folder->childList.push_back(doc);
      folder->childList.push_back(std::make_shared<FOLDER_INFO>());
    }
  }
  return folder;
}

// Pumps the main thread's messages for a while.
void Pump(int ms = 100) {
  // The loop runs for the whole time even when no message is waiting, since a worker may still
  // post one. The short wait at its end keeps it from spinning.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
    plat::WaitMessageTimeout(5);
  }
}

// Records the calls as short texts in their order of arrival, with the state or action number
// appended where a test needs it.
struct ViewerListener : IPicturePreviewManagerListener {
  void ItemListRefreshed(std::shared_ptr<PICTURE_LISTSTATE> state) override { Seen("list" + std::to_string(state->state)); }
  void BigThumbnailReady(std::shared_ptr<PICTURE_PREVIEWPREPARED>) override { Seen("big"); }
  void ThumbListSelected(std::shared_ptr<THUMBLIST_SELECTED>) override { Seen("selected"); }
  void ActionFailed(std::shared_ptr<PICTURE_ACTIONFAIL> fail) override { Seen("fail" + std::to_string(fail->action)); }
  void Seen(const std::string& what) {
    events.push_back(what);
    // Once a call arrives on another thread the flag stays false, so one check at the end of a
    // test covers all earlier calls.
    onMain = onMain && plat::GetCurrentThreadId() == plat::GetMainThreadId();
  }
  std::vector<std::string> events;
  bool onMain = true;
};

class PictureViewerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Calls already posted are delivered first, before the managers behind them are stopped.
    Pump(50);
    StopThumbnailManagers();
  }
};

TEST_F(PictureViewerTest, TheViewerStartsAtItsPictureInTheStrip) {
  struct Case {
    int count, start, strip, init, stripAfter;
  } cases[] = {
      {20, 15, 9, 4, 4},   // far from both ends: the middle of the strip
      {20, 18, 9, 7, 7},   // the strip ends at the last picture
      {20, 3, 9, 3, 5},    // inside the first strip: its own index
      {5, 2, 9, 2, 5},
  };
  // The strip position is read twice because GetInitCurIndex may move it. It begins at 9 / 2 + 1 =
  // 5. For picture 15 of 20 it becomes the middle, 9 / 2 = 4. For picture 18 the last strip starts
  // at 20 - 9 = 11, which gives 18 - 11 = 7. Pictures inside the first strip return their own
  // index and leave the position at 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " of " + std::to_string(c.count));
    auto viewer = CPicturePreviewManager::Create(Pictures(c.count), "p" + std::to_string(c.start), c.strip);
    EXPECT_EQ(viewer->GetListDataSize(), c.count);
    EXPECT_EQ(viewer->GetCurrentIndex(), c.start);
    EXPECT_EQ(viewer->GetStripPosition(), c.strip / 2 + 1);
    EXPECT_EQ(viewer->GetInitCurIndex(), c.init);
    EXPECT_EQ(viewer->GetStripPosition(), c.stripAfter);
    EXPECT_EQ(*viewer->GetFileID(), Utf8ToWide("p" + std::to_string(c.start)));
  }
  // A start id that is not in the folder leaves the viewer without a current picture: index -1 and
  // a null item, not the first picture.
  auto unknown = CPicturePreviewManager::Create(Pictures(4), "nope", 9);
  EXPECT_EQ(unknown->GetInitCurIndex(), -1);
  EXPECT_EQ(unknown->GetCurrentPictureItem(), nullptr);
}

TEST_F(PictureViewerTest, StripFlagsAndWindow) {
  // In these cases 1 marks the first picture as current and 2 the last, while 4 and 8 mean that
  // the strip touches the start or the end of the list. Picture 10 at position 4 shows 6 to 14 of
  // 20, so no flag is set. Five pictures fit in one strip, so 4 and 8 are both set.
  struct Case {
    int count, start, position;
    uint32_t flags;
  } cases[] = {
      {5, 0, 0, 4 | 8 | 1}, {5, 4, 4, 4 | 8 | 2}, {5, 2, 2, 4 | 8},
      {20, 4, 4, 4},        {20, 19, 8, 8 | 2},   {20, 10, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " of " + std::to_string(c.count));
    auto viewer = CPicturePreviewManager::Create(Pictures(c.count), "p" + std::to_string(c.start), 9);
    auto strip = viewer->GetItemListDataByIndex(c.position);
    ASSERT_TRUE(strip);
    EXPECT_EQ(viewer->GetPictureListState(), c.flags);
    EXPECT_EQ(static_cast<int>(strip->size()), std::min(9, c.count));
  }
  auto viewer = CPicturePreviewManager::Create(Pictures(20), "p4", 9);
  EXPECT_EQ(viewer->GetItemListDataByIndex(9), nullptr);  // outside the strip, but stored
  EXPECT_EQ(viewer->GetStripPosition(), 9);
}

TEST_F(PictureViewerTest, SortChoiceAsTheListingRequestNamesIt) {
  // Type 4 is named "filename" just like type 1. Types 0 and 5 and orders 2 and -1 lie outside the
  // known values and give empty texts.
  const struct {
    int type, order;
    const char* typeText;
    const char* orderText;
  } cases[] = {
      {1, 0, "filename", "ASC"}, {2, 1, "filesize", "DESC"}, {3, 0, "lastOpTime", "ASC"},
      {4, 1, "filename", "DESC"}, {0, 2, "", ""},           {5, -1, "", ""},
  };
  for (const auto& c : cases) {
    auto viewer = CPicturePreviewManager::Create(Pictures(2), "p0", 9, c.type, c.order);
    EXPECT_EQ(viewer->GetSortTypeString(), c.typeText) << c.type;
    EXPECT_EQ(viewer->GetSortOrderString(), c.orderText) << c.order;
  }
}

TEST_F(PictureViewerTest, PageMovesAndStepsFollowTheStrip) {
  auto viewer = CPicturePreviewManager::Create(Pictures(20), "p4", 9);
  viewer->GetItemListDataByIndex(4);
  // The steps run on one viewer, so each row starts from the result of the row before. A page is
  // nine pictures: 4 + 9 = 13, then the last strip, 11 to 19, limits the move to its middle, 15.
  // Single steps add the difference of the positions, so a click from position 3 to 7 moves index
  // 3 to 7. A result of 0 leaves both values alone.
  struct Step {
    int action, newPosition, oldPosition, result, index, position;
  } steps[] = {
      {PicturePreview_NextPage, 0, 0, 1, 13, 4},
      {PicturePreview_NextPage, 0, 0, 1, 15, 4},   // the last page
      {PicturePreview_NextPage, 0, 0, 0, 15, 4},   // already there
      {PicturePreview_PreviousPage, 0, 0, 1, 6, 4},
      {PicturePreview_PreviousPage, 0, 0, 1, 4, 4},  // the first page
      {PicturePreview_PreviousPage, 0, 0, 0, 4, 4},
      {PicturePreview_GoAhead, 3, 4, 1, 3, 3},
      {PicturePreview_Click, 7, 3, 1, 7, 7},
      {PicturePreview_GoBackward, 8, 7, 1, 8, 8},
      {64, 0, 0, 0, 8, 8},  // no such action
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.action) + " " + std::to_string(s.newPosition));
    EXPECT_EQ(viewer->DoAction(s.newPosition, s.action, s.oldPosition), s.result);
    EXPECT_EQ(viewer->GetCurrentIndex(), s.index);
    EXPECT_EQ(viewer->GetStripPosition(), s.position);
  }
}

TEST_F(PictureViewerTest, EndsOfTheListAndNotificationsOnTheMainThread) {
  ViewerListener listener;
  auto first = CPicturePreviewManager::Create(Pictures(5), "p0", 9);
  first->AddListener(&listener);
  // This refused step must also stay silent: the listener is shared with the third viewer below,
  // and the final check allows exactly one event.
  EXPECT_EQ(first->GoAhead(0, 0), 0);
  EXPECT_EQ(first->GetCurrentIndex(), 0);
  auto last = CPicturePreviewManager::Create(Pictures(5), "p4", 9);
  EXPECT_EQ(last->GoBackward(4, 4), 0);
  EXPECT_EQ(last->GetCurrentIndex(), 4);

  auto viewer = CPicturePreviewManager::Create(Pictures(20), "p10", 9);
  viewer->AddListener(&listener);
  // From a thread of the services: posted, then delivered on the main thread.
  std::thread worker([&] { EXPECT_EQ(viewer->GoAhead(0, 0), 1); });
  // The join comes before the pump, so the index checks show that the move itself was finished on
  // the worker and that just the notification waited for the main thread.
  worker.join();
  EXPECT_EQ(viewer->GetCurrentIndex(), 9);
  EXPECT_EQ(viewer->GetStripPosition(), 0);
  Pump();
  EXPECT_EQ(listener.events, std::vector<std::string>{"list1"});
  EXPECT_TRUE(listener.onMain);
  viewer->RemoveListener(&listener);
  first->RemoveListener(&listener);
}

// Deleting the current picture through the emulator reaches the hub and
// the viewer's listeners.
class PictureViewerDeleteTest : public apitest::ClientEmulatorFixture, public CPreviewNotifyInterfaceListener {
 protected:
  void SetUp() override {
    ClientEmulatorFixture::SetUp();
    // A fatal failure in the base SetUp returns here as a normal call, so it has to be tested
    // before session_ and emu_ are used.
    if (HasFatalFailure()) return;
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
    HttpScheduleManagerRegistry::Get().StartAll();
    for (const auto& f : emu_->ListFiles())
      if (f.name.rfind("Site ", 0) == 0) stored_.push_back(f);
    ASSERT_GE(stored_.size(), 3u);
    // The first five characters of the space text are a prefix; the rest is set as the current
    // corp id.
    SetCurCorpId(Utf8ToWide(stored_[0].space.substr(5)));
    CPreviewNotifyInterfaceManager::Get().AddListener(this);
  }
  void TearDown() override {
    // The hub holds a plain pointer to this fixture, so it is withdrawn before anything else is
    // taken down.
    CPreviewNotifyInterfaceManager::Get().RemoveListener(this);
    Pump(50);
    StopThumbnailManagers();
    SetCurCorpId(L"");
    HttpScheduleManagerRegistry::Get().StopAll();
    eRestAPI::SessionManager::Get()->ClearSession();
    ClientEmulatorFixture::TearDown();
  }
  void DeleteFileNotify(std::shared_ptr<FSMRESPAR_DELETEFILE> result) override {
    // The answer may arrive on a service thread while the test polls Deleted(), so both sides take
    // the lock and the reader gets a copy.
    std::lock_guard<std::mutex> lock(lock_);
    deleted_.push_back(result->fileIds);
  }
  std::vector<std::string> Deleted() {
    std::lock_guard<std::mutex> lock(lock_);
    return deleted_;
  }

  std::vector<emu::StoredFile> stored_;
  std::mutex lock_;
  std::vector<std::string> deleted_;
};

TEST_F(PictureViewerDeleteTest, DeletingTheCurrentPictureReachesTheHubAndTheListeners) {
  auto folder = std::make_shared<FOLDER_INFO>();
  for (std::size_t i = 0; i < 3; ++i) {
    auto file = std::make_shared<FILE_INFO>();
    file->id = stored_[i].id;
    file->name = stored_[i].name;
    file->mediaType = 1;
    file->kind = FileKind_File;
    folder->childList.push_back(file);
  }
  ViewerListener listener;
  auto viewer = CPicturePreviewManager::Create(folder, stored_[2].id, 9);
  viewer->AddListener(&listener);
  // A negative position is refused and deletes nothing, so the next call still finds all three
  // pictures.
  EXPECT_EQ(viewer->DeleteFiles(-1), 0);
  ASSERT_EQ(viewer->DeleteFiles(0), 1);
  // Waits in rounds of 10 ms, about 30 seconds at most, and stops as soon as the hub has reported
  // a deletion.
  for (int i = 0; i < 3000 && Deleted().empty(); ++i) Pump(10);
  ASSERT_EQ(Deleted(), std::vector<std::string>{stored_[2].id});
  // The hub can hear of the deletion before the viewer's posted notification is delivered, so the
  // messages are pumped once more before the viewer is checked.
  Pump();
  EXPECT_EQ(viewer->GetListDataSize(), 2);
  // Index 2 of three pictures no longer exists once two remain, so the index moves back to 1.
  EXPECT_EQ(viewer->GetCurrentIndex(), 1);  // the new last picture
  EXPECT_NE(std::find(listener.events.begin(), listener.events.end(), "list1"), listener.events.end());
  EXPECT_TRUE(listener.onMain);
  viewer->RemoveListener(&listener);
}

}  // namespace
