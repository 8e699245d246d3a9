/*
 * Checks which tips the manager announces, in what order and on which thread. The first test is a
 * table: Apply replays the steps of a row on a new manager, a recorder turns what it hears into
 * words, and both the words and the final tip are compared. Announcements on the main thread
 * happen within the report itself, so that test needs no message loop. The second test reports
 * from a worker to the process-wide manager and then runs the posted messages by hand.
 */
#include "core/action_tips.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/msgloop.h"

namespace {

// What the listeners heard, one word each: "show <type>" with "!" for an
// error tip and "+more <n>" for a list count, "hide" for the error tip.
class TipsRecorder : public IActionToolTipsListener {
 public:
  void ShowActionTips(std::shared_ptr<TipsTypeInfo> info) override {
    std::string text = "show " + std::to_string(info->type);
    if (info->isError) text += "!";
    // Only the list tip carries a count, so a delete reads "show 2" and a list of 40 items with
    // more pages reads "show 11 +more 40".
    if (info->type == TipsType_ListLoaded)
      text += (info->hasMore ? " +more " : " ") + std::to_string(info->count);
    heard.push_back(text);
    threads.push_back(plat::GetCurrentThreadId());
  }
  void StopErrorTips() override {
    heard.push_back("hide");
    threads.push_back(plat::GetCurrentThreadId());
  }
  std::vector<std::string> heard;
  // Filled in step with heard: one thread id for each word.
  std::vector<std::uint32_t> threads;
};

// One report: S start, F finish, s one-shot start, f one-shot finish, N next
// error tip, C clear.
struct Step {
  char op;
  TipsType type = TipsType_None;
  bool failed = false;  // F; for s: more pages
  // A one-shot start ignores this, yet a row has to fill it to reach count, as in {'s',
  // TipsType_ListLoaded, true, true, 40}. The defaults let {'F', kDel} stand for a delete that
  // ended well and is announced.
  bool show = true;     // F
  int count = 0;        // s
};

void Apply(CActionToolTipsManager& m, const Step& s) {
  switch (s.op) {
    case 'S':
      m.StartAction(s.type);
      break;
    case 'F':
      m.FinishedAction(s.type, s.failed, s.show);
      break;
    case 's':
      // The failed field is passed as hasMore here.
      m.StartAction__(s.type, s.failed, s.count);
      break;
    case 'f':
      m.FinishedAction__(s.type);
      break;
    case 'N':
      m.ShowNextErrorTips();
      break;
    case 'C':
      m.ClearData();
      break;
  }
}

TEST(ActionTips, ScenariosOnTheMainThread) {
  const TipsType kLoad = TipsType_LoadingList, kDel = TipsType_Deleting, kCopy = TipsType_Copying,
                 kMove = TipsType_Moving, kRename = TipsType_Renaming;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> heard;
    // Compared as well as the words, because a finish with show false changes the tip without any
    // announcement.
    TipsType current;
    bool isError;
  };
  // In the row with three owed failures, delete and copy fail while move is on show, so nothing is
  // announced. Failures go to the front of their list, which ends as move, copy, delete. Move is
  // shown as "show 7!" with two left, so the start of the rename first sends "hide" and then "show
  // 5". The end of the rename brings "show 4!", the first N brings "show 2!", and the second finds
  // nothing and gives "show 0".
  const Case cases[] = {
      {"two deletes, one finished: the tip stays",
       {{'S', kDel}, {'S', kDel}, {'F', kDel}},
       {"show 2"},
       kDel,
       false},
      {"the second delete finishes: the latest running activity, or none",
       {{'S', kCopy}, {'S', kDel}, {'S', kDel}, {'F', kDel}, {'F', kDel}, {'F', kCopy}},
       {"show 4", "show 2", "show 4", "show 0"},
       TipsType_None,
       false},
      {"a move fails while a copy runs: its failure comes when the copy ends",
       {{'S', kCopy}, {'S', kMove}, {'F', kMove, true}, {'F', kCopy}},
       {"show 4", "show 7", "show 4", "show 7!"},
       kMove,
       true},
      {"three failures owed: one shown, the next start hides, next shows the next",
       {{'S', kDel},
        {'S', kCopy},
        {'S', kMove},
        {'F', kDel, true, false},
        {'F', kCopy, true, false},
        {'F', kMove, true},
        {'S', kRename},
        {'F', kRename},
        {'N'},
        {'N'}},
       {"show 2", "show 4", "show 7", "show 7!", "hide", "show 5", "show 4!", "show 2!", "show 0"},
       TipsType_None,
       false},
      {"loading does not accumulate",
       {{'S', kLoad}, {'S', kLoad}, {'F', kLoad}},
       {"show 1", "show 0"},
       TipsType_None,
       false},
      {"finishing without show changes the tip silently",
       {{'S', kLoad}, {'F', kLoad, false, false}, {'s', TipsType_ListLoaded, true, true, 40}},
       {"show 1", "show 11 +more 40"},
       TipsType_ListLoaded,
       false},
      {"saving enterprise files shows nothing",
       {{'S', TipsType_SavingCorpFiles}, {'F', TipsType_SavingCorpFiles}},
       {},
       TipsType_None,
       false},
      {"a group created is shown once",
       {{'S', TipsType_CreatingGroup}, {'F', TipsType_CreatingGroup, false, false}, {'s', TipsType_GroupCreated}},
       {"show 8", "show 10"},
       TipsType_GroupCreated,
       false},
      {"upload-folder failures are counted, not shown, and come after a list tip",
       {{'s', TipsType_UploadFolderFailed}, {'s', TipsType_ListLoaded, false, true, 3}, {'f', TipsType_ListLoaded}},
       {"show 11 3", "show 11 0"},
       TipsType_ListLoaded,
       false},
      {"ending a one-shot tip with nothing behind it",
       {{'s', TipsType_NewFiles}, {'f', TipsType_NewFiles}},
       {"show 15", "show 0"},
       TipsType_None,
       false},
      {"finishing what was never started, or a one-shot type",
       {{'F', kDel, true}, {'F', TipsType_NewFiles}},
       {},
       TipsType_None,
       false},
      {"clearing forgets the activities, not the tip",
       {{'S', kDel}, {'C'}, {'F', kDel}},
       {"show 2"},
       kDel,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager for each row, so that running activities, owed failures and the upload-folder
    // count do not carry over.
    auto manager = std::make_shared<CActionToolTipsManager>();
    TipsRecorder recorder;
    manager->AddListener(&recorder);
    for (const Step& s : c.steps) Apply(*manager, s);
    EXPECT_EQ(recorder.heard, c.heard);
    EXPECT_EQ(manager->GetCurrentTip().type, c.current);
    EXPECT_EQ(manager->GetCurrentTip().isError, c.isError);
    // The manager was given the address of a local recorder, which is destroyed before the manager
    // is, so it is taken off the list first.
    manager->RemoveListener(&recorder);
  }
}

TEST(ActionTips, ReportsFromOtherThreadsReachTheMainThread) {
  auto& manager = CActionToolTipsManager::Get();
  // Repeated calls must return the same object, or reports and listeners could end up on different
  // managers.
  EXPECT_EQ(manager.get(), CActionToolTipsManager::Get().get());
  TipsRecorder recorder;
  manager->AddListener(&recorder);
  // The start and the finish each post one announcement. By the time either runs, the delete has
  // ended and its failure is the tip, so both are heard as "show 2!" and a plain "show 2" never
  // appears.
  std::thread worker([&] {
    manager->StartAction(TipsType_Deleting);
    manager->FinishedAction(TipsType_Deleting, true, true);
  });
  // Joining first means both reports are complete before heard is read, so the empty check does
  // not race with the worker.
  worker.join();
  EXPECT_TRUE(recorder.heard.empty());  // posted, not yet run
  // Drains the queue on this thread, which runs the posted announcements; the recorded thread ids
  // are checked against the main thread afterwards.
  plat::MSG m;
  while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
  // Each posted call shows the tip of the moment it runs.
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"show 2!", "show 2!"}));
  for (auto thread : recorder.threads) EXPECT_EQ(thread, plat::GetMainThreadId());
  manager->RemoveListener(&recorder);
  // The process-wide manager outlives this test, so its activity records are emptied; the current
  // tip is not reset by this.
  manager->ClearData();
}

}  // namespace
