// The browser window's drop target: descriptions by the folder under the
// pointer and the window's own drag, deliveries, and the placeholder.
#include "app/enterprise/wnd_list_drop_target.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "platform/com/data_object.h"
#include "platform/com/shell_data.h"
#include "platform/kit/text_engine.h"

namespace {

using namespace plat;

// Plays both the window and its listener. Tests set kind, name and dragging before a drag; each
// delivery adds one entry to dropped, so its size counts deliveries.
class FakeWindow final : public CDropFolderWindow, public CDragDropListener {
 public:
  // The point is ignored: every position gives the folder the test has set.
  int HitTestDropFolder(int, int, std::wstring* folder) override {
    *folder = name;
    return kind;
  }
  bool IsDragging() const override { return dragging; }
  CDragDropListener* GetDragDropListener() override { return this; }
  void OnDropFiles(const std::vector<std::wstring>& paths) override { dropped.push_back(paths); }
  void OnDragState(int*) override {}
  void OnDragOver(DragOverInfo) override {}

  int kind = 0;
  std::wstring name;
  bool dragging = false;
  std::vector<std::vector<std::wstring>> dropped;
};

class WndListDrop : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The text metrics are remembered here so that TearDown goes back to Pango only when this
    // fixture made the change.
    wasFixed = IsFixedTextMetrics();
    UseFixedTextMetrics();  // 7 pixels per narrow character in the descriptions' face
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    hwnd = CreateWindowExW(0, cls.Name(), L"browser", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    target = new CWndListDropTarget(hwnd, &window);
    // The fixture's own reference keeps the target alive after the registration lets go of it, so
    // that TearDown can check the last count.
    target->AddRef();
    FORMATETC files;
    files.cfFormat = static_cast<CLIPFORMAT>(CF_HDROP);
    target->AddFormat(files);
    ASSERT_EQ(RegisterDragDrop(hwnd, target), S_OK);
  }
  void TearDown() override {
    // Revoked before it is released.
    EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
    // Zero shows that neither the registration nor a drag kept a reference to the target.
    EXPECT_EQ(target->Release(), 0u);
    DestroyWindow(hwnd);
    OleUninitialize();
    if (!wasFixed) UsePangoText();
    ShellTest::TearDown();
  }
  // The caller owns the returned object and must release it.
  static IDataObject* Files(const std::vector<std::wstring>& paths) {
    IDataObject* data = nullptr;
    CreateDataObject(&data);
    SetDataBlock(data, static_cast<CLIPFORMAT>(CF_HDROP), CreateDropFiles(paths));
    return data;
  }
  // The description the data object carries, as "type message insert".
  static std::wstring Description(IDataObject* data) {
    FORMATETC f;
    f.cfFormat = RegisterDragFormats().dropDescription;
    STGMEDIUM m;
    // "none" means that no description was ever set. This differs from an invalid one, which reads
    // "-1" followed by two spaces, because both of its texts are empty.
    if (data->GetData(&f, &m) != S_OK) return L"none";
    auto* d = static_cast<DROPDESCRIPTION*>(GlobalLock(m.hGlobal));
    const std::wstring text = std::to_wstring(d->type) + L" " + FieldToText16(d->szMessage, MAX_PATH16) + L" " +
                              FieldToText16(d->szInsert, MAX_PATH16);
    GlobalUnlock(m.hGlobal);
    // The medium from GetData belongs to the caller; it is released once the text has been copied
    // out and the block unlocked.
    ReleaseStgMedium(&m);
    return text;
  }
  // Drags data over the window (one move, then one more step for DragOver
  // unless released on entering) and drops it or not.
  DWORD Drag(IDataObject* data, bool drop, std::wstring* description = nullptr, bool onEntering = false) {
    std::vector<DragStep> steps = {DragStep::Move(hwnd, 10, 10)};
    if (!onEntering) steps.push_back(DragStep::Move(hwnd, 12, 12));
    // The description is read while the drag is still on, after the moves and before the release
    // or Escape that ends it.
    if (description) steps.push_back(DragStep::Run([=] { *description = Description(data); }));
    steps.push_back(drop ? DragStep::Release() : DragStep::Escape());
    SetDragScript(std::move(steps));
    DWORD effect = 0;
    // The source is shared by all drags of a test, so old feedback must go before a test counts
    // the entries of this one.
    source.feedback.clear();
    DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    return effect;
  }

  // A member of the fixture, not a counted object: the constant 1 from AddRef and Release means
  // that it never deletes itself.
  struct Source final : IDropSource {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
      // Escape is checked before the button, so a cancelled drag cannot turn into a drop.
      if (escape) return DRAGDROP_S_CANCEL;
      // A left button no longer held means the drop; as long as it is down the drag goes on.
      return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
      // One entry for each effect reported to the source, in order, which lets a test tell
      // entering from moving.
      feedback.push_back(effect);
      return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    std::vector<DWORD> feedback;
  } source;
  plat::testing::LogClass cls{L"WndListDropTest"};
  FakeWindow window;
  HWND hwnd = nullptr;
  CWndListDropTarget* target = nullptr;
  bool wasFixed = false;
};

// Each case cancels its drag with Escape, as only the effect and the description matter here. For
// the long name, 34 letters and three dots make 37 characters, at 7 pixels each 259, which fits
// the width of 260; one more letter would need 266.
TEST_F(WndListDrop, TheDescriptionFollowsTheFolderAndTheWindowsOwnDrag) {
  struct Case {
    const char* what;
    int kind;
    std::wstring name;
    bool dragging;
    DWORD shown;
    std::wstring description;
  };
  const Case cases[] = {
      {"files over a folder", 1, L"docs", false, DROPEFFECT_COPY, L"1 上传到 %1 docs"},
      {"own items over a folder", 2, L"docs", true, DROPEFFECT_MOVE, L"2 移动到 %1 docs"},
      {"over no folder", 0, L"", false, DROPEFFECT_NONE, L"-1  "},
      {"a folder without a name", 1, L"", false, DROPEFFECT_COPY, L"-1  "},
      {"a long folder name", 1, std::wstring(50, L'f'), false, DROPEFFECT_COPY,
       L"1 上传到 %1 " + std::wstring(34, L'f') + L"..."},
      // Kinds that do not fit the drag leave the description as it was.
      {"own items where only uploads go", 1, L"docs", true, DROPEFFECT_COPY, L"none"},
  };
  for (const auto& c : cases) {
    window.kind = c.kind;
    window.name = c.name;
    window.dragging = c.dragging;
    // A fresh data object for each case, so a description left by the case before cannot be
    // mistaken for a new one.
    IDataObject* data = Files({L"/home/u/a.txt"});
    std::wstring description;
    Drag(data, false, &description);
    // The two moves give two entries: the first from DragEnter, the second from DragOver. The
    // assertion also guards the index below.
    ASSERT_EQ(source.feedback.size(), 2u) << c.what;
    EXPECT_EQ(source.feedback[1], c.shown) << c.what;
    EXPECT_EQ(description, c.description) << c.what;
    data->Release();
  }
}

TEST_F(WndListDrop, DroppedFilesReachTheListenerButNeverThePlaceholder) {
  window.kind = 1;
  window.name = L"docs";
  struct Case {
    const char* what;
    std::vector<std::wstring> paths;
    size_t deliveries;
  };
  // 8 + 300 + 4 = 312 characters, more than the 260 of MAX_PATH, so a fixed buffer of that size
  // would cut it.
  const std::wstring longPath = L"/home/u/" + std::wstring(300, L'l') + L".txt";
  const Case cases[] = {
      {"local files", {L"/home/u/a.txt", L"/home/u/照片"}, 1},
      {"a path longer than the old limit, whole", {longPath}, 1},
      {"with the placeholder", {L"/home/u/a.txt", L"/tmp/{E7E487E8-833C-465c-8979-D8B0EDB55DDF}.orvane"}, 0},
  };
  for (const auto& c : cases) {
    window.dropped.clear();
    IDataObject* data = Files(c.paths);
    EXPECT_EQ(Drag(data, true), DROPEFFECT_NONE) << c.what;  // the source always sees none
    ASSERT_EQ(window.dropped.size(), c.deliveries) << c.what;
    if (c.deliveries) {
      // The whole list is compared, so a shortened, missing or reordered path fails as well.
      EXPECT_EQ(window.dropped[0], c.paths) << c.what;
    }
    data->Release();
  }
}

// Released on entering, before any DragOver: the folder under the pointer
// decides as well, so a refusing window gets nothing.
TEST_F(WndListDrop, ADropReleasedOnEnteringIsJudgedByTheFolderUnderIt) {
  struct Case {
    const char* what;
    int kind;
    size_t deliveries;
  };
  // OnDrop does not look at the kind itself. In the second case nothing arrives because DragEnter
  // has already answered DROPEFFECT_NONE, and a drag released over such a target ends without a
  // drop.
  const Case cases[] = {{"over a folder", 1, 1}, {"over no folder", 0, 0}};
  for (const auto& c : cases) {
    window.kind = c.kind;
    window.name = L"docs";
    window.dropped.clear();
    IDataObject* data = Files({L"/home/u/a.txt"});
    Drag(data, true, nullptr, true);
    EXPECT_EQ(window.dropped.size(), c.deliveries) << c.what;
    data->Release();
  }
}

}  // namespace
