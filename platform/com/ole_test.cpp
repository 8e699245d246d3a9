// OLE drag and drop: the counted start, the target table, the scripted
// drag loop, the drag objects and the blocks they carry.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "core/strutil.h"
#include "platform/com/clipformat.h"
#include "platform/com/data_object.h"
#include "platform/com/utf16.h"
#include "platform/com/drag_objects.h"
#include "platform/com/ole.h"
#include "platform/com/shell_data.h"
#include "platform/kit/gdi.h"
#include "platform/kit/text_engine.h"
#include "platform/win/gdi.h"
#include "platform/win/test_support.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// A target that logs its calls and answers a fixed effect.
class LogTarget final : public IDropTarget {
 public:
  // The answer is a mask, not a plain reply: each call ands it into the effect the loop passes in.
  // A target answering copy and move (3) in a drag that allows a move (2) leaves 2, and a
  // copy-only target leaves 0.
  explicit LogTarget(std::string name, DWORD answer = DROPEFFECT_COPY) : m_name(std::move(name)), m_answer(answer) {}
  // The out pointer is cleared before the interface is checked, so a refused query leaves null and
  // takes no reference.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDropTarget) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Counting down deletes nothing, so a test can still read refs after the table has given its
  // reference back. The target must stay in scope for as long as it is registered.
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT DragEnter(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
    // Logged before the effect is masked, so a call shows in the log even when the answer comes
    // out as no effect.
    Log("enter", keys, pt);
    *effect &= m_answer;
    return S_OK;
  }
  HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
    Log("over", keys, pt);
    *effect &= m_answer;
    return S_OK;
  }
  HRESULT DragLeave() override {
    log->push_back(m_name + ":leave");
    return S_OK;
  }
  HRESULT Drop(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
    Log("drop", keys, pt);
    *effect &= m_answer;
    return S_OK;
  }
  ULONG refs = 0;
  // Has to point at a list before a drag reaches this target, because the logging calls follow it
  // unchecked. The target-table test leaves it null, as registering and revoking do not log.
  std::vector<std::string>* log = nullptr;

 private:
  void Log(const char* what, DWORD keys, POINTL pt) {
    // Builds the form the expected lists use: target a entered at 1,2 with the left button held
    // gives "a:enter 1 1,2". The key state is printed as a decimal number, so the left button with
    // Control reads 9.
    log->push_back(m_name + ":" + what + " " + std::to_string(keys) + " " + std::to_string(pt.x) + "," +
                   std::to_string(pt.y));
  }
  std::string m_name;
  DWORD m_answer;
};

// A source that follows the usual rules and logs the effects it is shown.
class LogSource final : public IDropSource, public IDropSourceNotify {
 public:
  // Both bases derive from IUnknown, so a plain conversion to it would be ambiguous. IUnknown is
  // answered through the IDropSource side each time, which keeps the identity pointer the same.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid == IID_IDropSourceNotify) *out = static_cast<IDropSourceNotify*>(this);
    else if (riid == IID_IUnknown || riid == IID_IDropSource) *out = static_cast<IDropSource*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Escape is tested before the buttons, so it cancels even when the button is released in the
    // same step.
    if (escape) return DRAGDROP_S_CANCEL;
    // Looks at the left button alone: keys 9 (left button and Control) go on, keys 8 (Control)
    // mean a drop.
    return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(DWORD effect) override {
    // Keeps the effects in the order shown, so a test can compare the whole sequence and would
    // notice a missing or an extra call.
    feedback.push_back(effect);
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
  HRESULT DragEnterTarget(HWND) override {
    log->push_back("source:entered");
    return S_OK;
  }
  HRESULT DragLeaveTarget() override {
    log->push_back("source:left");
    return S_OK;
  }
  ULONG refs = 0;
  std::vector<DWORD> feedback;
  // Needed as soon as a target is entered or left, since both notifications write through it
  // without a null check.
  std::vector<std::string>* log = nullptr;
};

// Gives the drag tests a known start: an empty helper record, helper interfaces switched on, fixed
// text widths and a temporary folder of their own. The helper record and the helper switches
// belong to the process, so a test that changes them would otherwise affect the next one.
class OleTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the steps in between run while its
    // window support is in place.
    WindowTest::SetUp();
    ResetDragHelperCalls();
    SetDragHelpersAvailable(true, true, true);
    // Half the font's size per narrow character: 6 pixels in the default
    // font, 7 in the descriptions' face.
    wasFixed = IsFixedTextMetrics();
    UseFixedTextMetrics();
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    dir = fs::temp_directory_path() / ("ole_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Goes back to Pango only if this fixture was the one that switched; a run that already used
    // fixed metrics keeps them.
    if (!wasFixed) UsePangoText();
    // Undoes what the source-helper test switches off, also when that test stops early at a failed
    // assertion.
    SetDragHelpersAvailable(true, true, true);
    fs::remove_all(dir);
    WindowTest::TearDown();
  }
  // With a parent the window is a child, otherwise a popup. The fixture keeps no list of them: the
  // tests destroy the top windows themselves.
  HWND Window(HWND parent = nullptr) {
    return CreateWindowExW(0, cls.Name(), L"w", parent ? WS_CHILD : WS_POPUP, 0, 0, 100, 100, parent, nullptr,
                           nullptr, nullptr);
  }
  // A PNG of the size, in one colour, made here.
  fs::path Picture(const char* name, int w, int h, double r, double g, double b) {
    const fs::path path = dir / name;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    // The context is given up before the surface is written, so no drawing is pending when the PNG
    // is made.
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
  }
  testing::LogClass cls{L"OleTestWnd"};
  fs::path dir;
  bool wasFixed = false;
};

// ---- The counted start and the target table.

TEST_F(OleTest, StartsAreCountedAndEachNeedsItsEnd) {
  // Earlier tests may have left OLE started, so the expectations are relative to the count found
  // here. The first call gives S_OK only when that count is 0.
  const int before = OleInitializeCount();
  EXPECT_EQ(OleInitialize(nullptr), before == 0 ? S_OK : S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(OleInitializeCount(), before + 2);
  OleUninitialize();
  OleUninitialize();
  EXPECT_EQ(OleInitializeCount(), before);
  // The extra OleUninitialize is tried only from a zero count; at a higher one it would end a
  // start that belongs to someone else.
  if (before == 0) {
    OleUninitialize();  // an unmatched end changes nothing
    EXPECT_EQ(OleInitializeCount(), 0);
  }
}

TEST_F(OleTest, RegisteringKeepsOneReferencedTargetPerWindow) {
  HWND w = Window();
  LogTarget a("a"), b("b");
  // Before OLE is started nothing is registered.
  while (OleInitializeCount() > 0) OleUninitialize();
  // The count has just been run down to zero, so this refusal does not depend on the tests before
  // it. For the same reason the next OleInitialize must give S_OK and not S_FALSE.
  EXPECT_EQ(RegisterDragDrop(w, &a), CO_E_NOTINITIALIZED);
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  struct Case {
    const char* what;
    HWND hwnd;
    IDropTarget* target;
    HRESULT result;
  };
  // The rows run in order against one table and build on each other: the refusal of b needs the
  // successful row before it. The null target is tried while the window is still free, so the
  // refusal can't come from an existing entry.
  const Case cases[] = {
      {"null target", w, nullptr, E_INVALIDARG},
      {"no window", nullptr, &a, DRAGDROP_E_INVALIDHWND},
      {"first", w, &a, S_OK},
      {"second on the same window", w, &b, DRAGDROP_E_ALREADYREGISTERED},
  };
  for (const auto& c : cases) EXPECT_EQ(RegisterDragDrop(c.hwnd, c.target), c.result) << c.what;
  EXPECT_EQ(a.refs, 1u);
  // A refused registration must not keep a reference, or the target would never be given back.
  EXPECT_EQ(b.refs, 0u);
  // A child finds its ancestor's target.
  HWND child = Window(w);
  // The child was never registered itself; the search climbs from it to w. After the revoke the
  // same search has to end in null.
  EXPECT_EQ(FindDropTarget(child), &a);
  EXPECT_EQ(RevokeDragDrop(w), S_OK);
  EXPECT_EQ(a.refs, 0u);
  EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(FindDropTarget(child), nullptr);
  DestroyWindow(w);
  OleUninitialize();
}

// ---- The scripted loop.

struct LoopFixture {
  // The source holds a pointer to the log in the same object, so a fixture must stay where it was
  // built; a copy's source would still write into the first one's log.
  std::vector<std::string> log;
  LogSource source;
  IDataObject* data = nullptr;
  LoopFixture() {
    source.log = &log;
    // The data object starts empty and comes with one reference, which the destructor gives back.
    CreateDataObject(&data);
  }
  ~LoopFixture() { data->Release(); }
};

TEST_F(OleTest, TheLoopWalksTheScriptOverTheTargets) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  HWND left = Window(), right = Window();
  HWND rightChild = Window(right);
  LogTarget a("a"), b("b", DROPEFFECT_COPY | DROPEFFECT_MOVE);
  // The real log is set for each case below, because it lives in that case's fixture and ends with
  // it.
  a.log = b.log = nullptr;
  ASSERT_EQ(RegisterDragDrop(left, &a), S_OK);
  ASSERT_EQ(RegisterDragDrop(right, &b), S_OK);

  struct Case {
    const char* what;
    std::vector<DragStep> script;
    HRESULT result;
    DWORD effect;
    std::vector<std::string> calls;
  };
  const DWORD lb = static_cast<DWORD>(MK_LBUTTON), ctrl = static_cast<DWORD>(MK_CONTROL);
  std::vector<Case> cases;
  // The drag starts with keys 1. Moving to the child of right leaves a before b is entered,
  // because the child has no target of its own. Keys 1 | 8 give "over 9", and the release clears
  // bit 1, so the drop sees 8. The source hears of an entry before the target does and of a leave
  // after it, and its leave also follows the drop. The effect is (1 | 2) & (1 | 2) = 3.
  cases.push_back({"dropped on a child of a registered window",
                   {DragStep::Move(left, 1, 2), DragStep::Move(rightChild, 3, 4), DragStep::Keys(lb | ctrl),
                    DragStep::Release()},
                   DRAGDROP_S_DROP,
                   DROPEFFECT_COPY | DROPEFFECT_MOVE,
                   {"source:entered", "a:enter 1 1,2", "a:leave", "source:left", "source:entered", "b:enter 1 3,4",
                    "b:over 9 3,4", "b:drop 8 3,4", "source:left"}});
  // Escape still sends the target a DragLeave, so a target can undo its highlighting, and the
  // caller gets no effect.
  cases.push_back({"Escape while the button is held",
                   {DragStep::Move(left, 5, 5), DragStep::Escape()},
                   DRAGDROP_S_CANCEL,
                   0,
                   {"source:entered", "a:enter 1 5,5", "a:leave", "source:left"}});
  // Nothing is under the pointer, so neither a target nor the source's notifications are called,
  // and releasing the button counts as a cancel.
  cases.push_back({"released over the desktop", {DragStep::Move(nullptr, 0, 0), DragStep::Release()},
                   DRAGDROP_S_CANCEL, 0, {}});
  cases.push_back({"a script that runs out", {DragStep::Move(left, 0, 0)}, DRAGDROP_S_CANCEL, 0,
                   {"source:entered", "a:enter 1 0,0", "a:leave", "source:left"}});
  for (auto& c : cases) {
    LoopFixture f;
    a.log = b.log = &f.log;
    f.source.log = &f.log;
    // The script is moved out of the row, which is why the rows are not const. The fields used
    // afterwards are not touched by the move.
    SetDragScript(std::move(c.script));
    // No row expects 77, so the check below shows that the loop writes the effect even when the
    // drag is cancelled.
    DWORD effect = 77;
    EXPECT_EQ(DoDragDrop(f.data, &f.source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), c.result) << c.what;
    EXPECT_EQ(effect, c.effect) << c.what;
    EXPECT_EQ(f.log, c.calls) << c.what;
    EXPECT_EQ(a.refs, 1u) << c.what;  // the table's only
    // The source began with no references, so zero here means the loop gave back what it took.
    EXPECT_EQ(f.source.refs, 0u) << c.what;
  }
  // The effects shown to the source: the target's answer per step.
  LoopFixture f;
  a.log = b.log = &f.log;
  // The source allows a move (2). Target a answers 2 & 1 = 0, the desktop gives 0 and b answers 2
  // & 3 = 2, hence the feedback 0, 0, 2. The release adds no further feedback.
  SetDragScript({DragStep::Move(left, 0, 0), DragStep::Move(nullptr, 0, 0), DragStep::Move(right, 0, 0),
                 DragStep::Release()});
  DWORD effect = 0;
  DoDragDrop(f.data, &f.source, DROPEFFECT_MOVE, &effect);
  EXPECT_EQ(f.source.feedback, (std::vector<DWORD>{DROPEFFECT_NONE, DROPEFFECT_NONE, DROPEFFECT_MOVE}));
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  // The targets are locals of this test, so they must leave the table before the function returns;
  // otherwise it would keep pointers to dead objects.
  RevokeDragDrop(left);
  RevokeDragDrop(right);
  DestroyWindow(left);
  DestroyWindow(right);
  OleUninitialize();
}

TEST_F(OleTest, TheLoopRunsTestStepsAndKnowsItIsRunning) {
  LoopFixture f;
  bool inside = false;
  // The script never moves over a window, so the release finds no target and the drag is
  // cancelled. The step may capture locals by reference because DoDragDrop runs it before it
  // returns.
  SetDragScript({DragStep::Run([&] { inside = IsInDragLoop(); }), DragStep::Release()});
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(f.data, &f.source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(IsInDragLoop());
  // A null data object is refused as a bad argument. The previous call has already taken the
  // script, so nothing is left over from it.
  EXPECT_EQ(DoDragDrop(nullptr, &f.source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

TEST_F(OleTest, AFileManagerFolderTakesTheFilesAndCallsItsHandler) {
  const fs::path source = dir / "a.orvane";
  // An empty file is enough: the test checks that it is copied under its own name, not what is in
  // it.
  std::ofstream(source).close();
  fs::create_directories(dir / "to");
  std::wstring seenFolder;
  std::vector<std::wstring> seenFiles;
  // The handler captures the test's locals by reference, so the folder target must not be used for
  // a drop once they are gone.
  IDropTarget* folder = CreateFolderDropTarget(Utf8ToWide((dir / "to").string()), [&](const std::wstring& f, IDataObject* d) {
    seenFolder = f;
    seenFiles = DroppedFiles(d);
    EXPECT_TRUE(fs::exists(dir / "to" / "a.orvane"));  // copied before the handler runs
  });
  LoopFixture f;
  auto* data = new OrvaneDataObject(Utf8ToWide(source.string()), true, false);
  // The test takes its own reference right after new and gives it back with Release at the end.
  // The other drag objects made with new here follow the same pattern.
  data->AddRef();
  SetDragScript({DragStep::MoveOver(folder, 10, 10), DragStep::Release()});
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(data, &f.source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect),
            DRAGDROP_S_DROP);
  // The source allowed copy, move and link, and the folder answers copy alone.
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(seenFolder, Utf8ToWide((dir / "to").string()));
  EXPECT_EQ(seenFiles, std::vector<std::wstring>{Utf8ToWide(source.string())});
  // A data object without files is not taken.
  seenFolder.clear();
  // A script serves one DoDragDrop, so it is set again. The folder name was cleared first, so a
  // handler call in this second drag would show.
  SetDragScript({DragStep::MoveOver(folder, 10, 10), DragStep::Release()});
  EXPECT_EQ(DoDragDrop(f.data, &f.source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_TRUE(seenFolder.empty());
  data->Release();
  folder->Release();
}

// ---- Drop effects.

TEST(DropEffect, ByModifiersAndByWhatTheSourceAllows) {
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const DWORD ctrl = static_cast<DWORD>(MK_CONTROL), shift = static_cast<DWORD>(MK_SHIFT);
  struct Case {
    DWORD keys, allowed, effect;
  };
  // Without modifiers the choice is a move, then a copy, then a link, whichever the source allows
  // first. A modifier asks for one effect with no fallback: Control with a source that allows a
  // move gives none, although a move would have been possible.
  const Case cases[] = {
      {0, all, DROPEFFECT_MOVE},
      {0, DROPEFFECT_COPY | DROPEFFECT_LINK, DROPEFFECT_COPY},
      {0, DROPEFFECT_LINK, DROPEFFECT_LINK},
      {0, 0, DROPEFFECT_NONE},
      {ctrl, all, DROPEFFECT_COPY},
      {ctrl, DROPEFFECT_MOVE, DROPEFFECT_NONE},
      {shift, all, DROPEFFECT_MOVE},
      {shift, DROPEFFECT_COPY, DROPEFFECT_NONE},
      {ctrl | shift, all, DROPEFFECT_LINK},
      {ctrl | shift, DROPEFFECT_COPY, DROPEFFECT_NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CIDropTarget::EffectFor(c.keys, c.allowed), c.effect) << c.keys << " " << c.allowed;
}

// ---- The data object.

FORMATETC Fmt(CLIPFORMAT cf, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT) {
  FORMATETC f;
  f.cfFormat = cf;
  f.tymed = tymed;
  f.dwAspect = aspect;
  return f;
}

std::vector<BYTE> Bytes(const STGMEDIUM& m) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(m.hGlobal));
  // Copies the whole block as GlobalSize reports it, so a comparison also catches a missing or an
  // extra trailing byte. The medium stays the caller's to release.
  std::vector<BYTE> out(p, p + GlobalSize(m.hGlobal));
  GlobalUnlock(m.hGlobal);
  return out;
}

// Counts its releases: the owner of a medium.
struct Owner final : IUnknown {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Starts at the one reference that is handed over with a medium, so 0 means that the holder of
  // the medium has released it.
  ULONG refs = 1;
};

TEST_F(OleTest, TheDataObjectInFileDropMode) {
  const DragFormats& f = RegisterDragFormats();
  // The accented letter is one UTF-16 unit but two UTF-8 bytes, so the size and text checks below
  // would notice a mix-up of the encodings.
  const std::wstring path = Utf8ToWide((dir / "é.orvane").string());
  std::ofstream(dir / "é.orvane").close();
  auto* data = new OrvaneDataObject(path, true, false);
  data->AddRef();

  struct Query {
    const char* what;
    FORMATETC format;
    HRESULT result;
  };
  // File-drop mode and virtual mode offer different formats. A format of the other mode, one with
  // the wrong medium and one with nothing stored all get DV_E_TYMED, while an unsupported aspect
  // has its own code.
  const Query queries[] = {
      {"drop files", Fmt(CF_HDROP), S_OK},
      {"text", Fmt(CF_TEXT), S_OK},
      {"unicode text", Fmt(CF_UNICODETEXT), S_OK},
      {"preferred effect", Fmt(f.preferredDropEffect), S_OK},
      {"attributes", Fmt(f.fileAttributesArray), S_OK},
      {"descriptors, virtual mode only", Fmt(f.fileGroupDescriptorW), DV_E_TYMED},
      {"svn url, virtual mode only", Fmt(f.svnUrl), DV_E_TYMED},
      {"contents as a stream", Fmt(f.fileContents, TYMED_ISTREAM), S_OK},
      {"drop files as a stream", Fmt(CF_HDROP, TYMED_ISTREAM), DV_E_TYMED},
      {"another aspect", Fmt(CF_HDROP, TYMED_HGLOBAL, 4), DV_E_DVASPECT},
      {"nothing stored", Fmt(f.dropDescription), DV_E_TYMED},
  };
  // Each row is copied because the rows are const and the query is given a pointer to a format it
  // could change.
  for (auto q : queries) EXPECT_EQ(data->QueryGetData(&q.format), q.result) << q.what;
  EXPECT_EQ(data->QueryGetData(nullptr), E_INVALIDARG);

  STGMEDIUM m;
  FORMATETC hdrop = Fmt(CF_HDROP);
  ASSERT_EQ(data->GetData(&hdrop, &m), S_OK);
  std::vector<std::wstring> paths;
  ASSERT_TRUE(ReadDropFiles(GlobalLock(m.hGlobal), GlobalSize(m.hGlobal), &paths));
  GlobalUnlock(m.hGlobal);
  EXPECT_EQ(paths, std::vector<std::wstring>{path});
  // The 24 bytes are the 20-byte drop-files header, 2 bytes for the path's terminator and 2 for
  // the empty entry that ends the list. A path of 10 units makes a block of 44 bytes.
  EXPECT_EQ(GlobalSize(m.hGlobal), ToUtf16(path).size() * 2 + 24);
  ReleaseStgMedium(&m);

  FORMATETC text = Fmt(CF_TEXT);
  ASSERT_EQ(data->GetData(&text, &m), S_OK);
  // The plain text is the path in UTF-8, followed by a line end and one zero byte that counts in
  // the block's size.
  const std::string utf8 = WideToUtf8(path) + "\r\n";
  std::vector<BYTE> want(utf8.begin(), utf8.end());
  want.push_back(0);
  EXPECT_EQ(Bytes(m), want);
  ReleaseStgMedium(&m);

  FORMATETC effect = Fmt(f.preferredDropEffect);
  ASSERT_EQ(data->GetData(&effect, &m), S_OK);
  // DROPEFFECT_COPY as a DWORD, lowest byte first. With the link flag the same format gives 4
  // further down.
  EXPECT_EQ(Bytes(m), (std::vector<BYTE>{1, 0, 0, 0}));
  ReleaseStgMedium(&m);

  FORMATETC attrs = Fmt(f.fileAttributesArray);
  ASSERT_EQ(data->GetData(&attrs, &m), S_OK);
  // FILE_ATTRIBUTES_ARRAY has four 4-byte fields, 16 bytes with its one slot; the block is
  // expected to be one DWORD larger.
  EXPECT_EQ(GlobalSize(m.hGlobal), 20u);
  ReleaseStgMedium(&m);
  FORMATETC url = Fmt(f.urlW);
  // The enumerator lists this format, yet asking for its data is refused, so a format being listed
  // does not mean GetData can deliver it.
  EXPECT_EQ(data->GetData(&url, &m), DV_E_FORMATETC);
  EXPECT_EQ(data->GetData(nullptr, &m), E_INVALIDARG);
  EXPECT_EQ(data->GetData(&url, nullptr), E_POINTER);
  data->Release();

  // The link flag; a missing file has no attributes.
  auto* linked = new OrvaneDataObject(L"/no/such/file", true, true);
  linked->AddRef();
  ASSERT_EQ(linked->GetData(&effect, &m), S_OK);
  EXPECT_EQ(Bytes(m), (std::vector<BYTE>{4, 0, 0, 0}));
  ReleaseStgMedium(&m);
  // S_FALSE counts as a success code, so a caller that tests with SUCCEEDED would not notice that
  // the attributes are missing.
  EXPECT_EQ(linked->GetData(&attrs, &m), S_FALSE);
  linked->Release();
}

TEST_F(OleTest, TheVirtualModeDescribesItsFiles) {
  const DragFormats& f = RegisterDragFormats();
  std::ofstream(dir / "v.txt").close();
  struct Case {
    const char* what;
    std::wstring path;
    HRESULT result;
    UINT count;
    DWORD attributes;
  };
  // A missing file still gets a descriptor, with normal attributes, and S_FALSE reports that its
  // details could not be read. The long path has 301 units and the field holds 259 and a
  // terminator, so the group comes back empty with S_OK rather than with a shortened name.
  const Case cases[] = {
      {"a file", Utf8ToWide((dir / "v.txt").string()), S_OK, 1, FILE_ATTRIBUTE_NORMAL},
      {"a folder", Utf8ToWide(dir.string()), S_OK, 1, FILE_ATTRIBUTE_DIRECTORY},
      {"a missing file", L"/no/such/file", S_FALSE, 1, FILE_ATTRIBUTE_NORMAL},
      {"a path too long to describe", L"/" + std::wstring(300, L'p'), S_OK, 0, 0},
  };
  for (const auto& c : cases) {
    auto* data = new OrvaneDataObject(c.path, false, false);
    data->AddRef();
    FORMATETC group = Fmt(f.fileGroupDescriptorW), hdrop = Fmt(CF_HDROP);
    EXPECT_EQ(data->QueryGetData(&group), S_OK) << c.what;
    EXPECT_EQ(data->QueryGetData(&hdrop), DV_E_TYMED) << c.what;
    STGMEDIUM m;
    ASSERT_EQ(data->GetData(&group, &m), c.result) << c.what;
    std::vector<FILEDESCRIPTORW> files;
    ASSERT_TRUE(ReadFileGroupDescriptor(GlobalLock(m.hGlobal), GlobalSize(m.hGlobal), &files)) << c.what;
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    ASSERT_EQ(files.size(), c.count) << c.what;
    // The empty group of the long path has no first descriptor to look at.
    if (c.count) {
      EXPECT_EQ(FieldToText16(files[0].cFileName, MAX_PATH16), c.path) << c.what;
      // The flags are FD_LINKUI 0x8000 + FD_PROGRESSUI 0x4000 + FD_FILESIZE 0x40 + FD_ATTRIBUTES
      // 0x4. The missing file sets the same ones.
      EXPECT_EQ(files[0].dwFlags, 0xC044u) << c.what;
      EXPECT_EQ(files[0].dwFileAttributes, c.attributes) << c.what;
    }
    data->Release();
  }
}

TEST_F(OleTest, SetDataReplacesAnEntryAndReleasesTheOldMedium) {
  auto* data = new OrvaneDataObject(L"/tmp/x", true, false);
  data->AddRef();
  FORMATETC desc = Fmt(RegisterDragFormats().dropDescription);
  Owner first;
  STGMEDIUM m;
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = CreateDropDescriptionBlock(DROPIMAGE_COPY, L"one", nullptr);
  // With an owner set, releasing the medium calls the owner's Release instead of freeing the
  // block. This is how the test can see when the data object lets go of it.
  m.pUnkForRelease = &first;
  ASSERT_EQ(data->SetData(&desc, &m, TRUE), S_OK);  // taken over with its owner
  EXPECT_EQ(first.refs, 1u);
  GlobalFree(m.hGlobal);  // the owner's memory

  STGMEDIUM second;
  second.tymed = TYMED_HGLOBAL;
  second.hGlobal = CreateDropDescriptionBlock(DROPIMAGE_MOVE, L"two", L"in");
  // FALSE leaves the medium with the caller, so the object has to store a copy. Replacing the
  // entry releases the old medium, which takes the owner from 1 to 0.
  ASSERT_EQ(data->SetData(&desc, &second, FALSE), S_OK);  // copied; the first is released
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(data->QueryGetData(&desc), S_OK);
  STGMEDIUM got;
  ASSERT_EQ(data->GetData(&desc, &got), S_OK);
  auto* d = static_cast<DROPDESCRIPTION*>(GlobalLock(got.hGlobal));
  EXPECT_EQ(d->type, DROPIMAGE_MOVE);
  EXPECT_EQ(FieldToText16(d->szMessage, MAX_PATH16), L"two");
  EXPECT_EQ(FieldToText16(d->szInsert, MAX_PATH16), L"in");
  GlobalUnlock(got.hGlobal);
  ReleaseStgMedium(&got);
  ReleaseStgMedium(&second);  // still the caller's
  EXPECT_EQ(data->SetData(nullptr, &second, FALSE), E_INVALIDARG);
  data->Release();
}

TEST_F(OleTest, TheEnumeratorListsTheFixedEntriesThenTheStoredOnes) {
  const DragFormats& f = RegisterDragFormats();
  auto* data = new OrvaneDataObject(L"/tmp/x", true, false);
  data->AddRef();
  IEnumFORMATETC* e = nullptr;
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &e), E_NOTIMPL);
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  // The fixed part is ten entries long: seven formats and three empty ones with format 0 and
  // TYMED_NULL. Code that walks the list has to expect the empty ones, and the eleventh Next gives
  // S_FALSE.
  const std::vector<CLIPFORMAT> fixed = {CF_UNICODETEXT, CF_TEXT, f.preferredDropEffect, f.urlW, f.urlA,
                                         f.fileAttributesArray, CF_HDROP, 0, 0, 0};
  for (CLIPFORMAT cf : fixed) {
    FORMATETC got;
    ASSERT_EQ(e->Next(1, &got, nullptr), S_OK);
    EXPECT_EQ(got.cfFormat, cf);
    EXPECT_EQ(got.tymed, cf ? TYMED_HGLOBAL : TYMED_NULL);
  }
  FORMATETC got;
  EXPECT_EQ(e->Next(1, &got, nullptr), S_FALSE);
  // Arguments.
  ULONG fetched = 9;
  EXPECT_EQ(e->Next(0, &got, &fetched), E_INVALIDARG);
  // Without a fetched count the caller could not tell how many entries arrived, so asking for more
  // than one is refused. The buffer here holds a single entry, so nothing may be written.
  EXPECT_EQ(e->Next(2, &got, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
  e->Release();

  // A stored entry follows the fixed ones; Skip and Clone keep the cursor.
  STGMEDIUM m;
  m.tymed = TYMED_HGLOBAL;
  // The enumerator looks at formats, not contents, so any block will do under the description
  // format.
  m.hGlobal = CreateDropEffectBlock(1);
  FORMATETC stored = Fmt(f.dropDescription);
  ASSERT_EQ(data->SetData(&stored, &m, TRUE), S_OK);
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  // Ten fixed entries and a stored one make eleven, yet a skip of all eleven is expected to give
  // S_FALSE. A refused skip leaves the cursor alone: Skip(10) then still succeeds and exactly one
  // entry is left.
  EXPECT_EQ(e->Skip(11), S_FALSE);
  EXPECT_EQ(e->Skip(10), S_OK);
  IEnumFORMATETC* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  FORMATETC two[2];
  // Two were asked for and one remained, so the answer is S_FALSE with a count of 1; the entry
  // that did arrive is valid.
  ASSERT_EQ(clone->Next(2, two, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(two[0].cfFormat, f.dropDescription);
  ASSERT_EQ(e->Next(1, &got, nullptr), S_OK);  // the original did not move
  EXPECT_EQ(got.cfFormat, f.dropDescription);
  EXPECT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Next(1, &got, nullptr), S_OK);
  EXPECT_EQ(got.cfFormat, CF_UNICODETEXT);
  clone->Release();
  e->Release();
  data->Release();
}

// ---- The drop source.

TEST(DropSource, QueryContinueDragCases) {
  auto* s = new CIDropSource;
  s->AddRef();
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT result;
  };
  const DWORD lb = static_cast<DWORD>(MK_LBUTTON), rb = static_cast<DWORD>(MK_RBUTTON);
  // Here either mouse button keeps the drag going, so a drag with the right button works too. Keys
  // without a button, such as Control alone, mean a drop, and Escape wins over both.
  const Case cases[] = {
      {FALSE, lb, S_OK},
      {FALSE, rb, S_OK},
      {TRUE, lb, DRAGDROP_S_CANCEL},
      {TRUE, 0, DRAGDROP_S_CANCEL},
      {FALSE, static_cast<DWORD>(MK_CONTROL), DRAGDROP_S_DROP},
  };
  for (const auto& c : cases) EXPECT_EQ(s->QueryContinueDrag(c.escape, c.keys), c.result) << c.escape << c.keys;
  // The last row ended in a drop, and the source still remembers it after the call.
  EXPECT_TRUE(s->Dropped());
  IDropSourceNotify* n = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IDropSourceNotify, reinterpret_cast<void**>(&n)), S_OK);
  EXPECT_EQ(n->DragEnterTarget(nullptr), S_OK);
  n->Release();
  void* other = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  s->Release();
}

TEST_F(OleTest, GiveFeedbackRewritesOnlyTheCopyDescription) {
  const std::wstring longName(50, L'n');
  struct Case {
    const char* what;
    int type;
    DWORD effect;
    std::wstring message, insert;
  };
  // The text is rewritten only when the stored type is copy and the effect is copy alone; 1 | 4
  // with the link bit is left as it was. The long name is cut to 34 letters and three dots: 37 x 7
  // = 259 pixels in a box of 260.
  const Case cases[] = {
      {"copy", DROPIMAGE_COPY, DROPEFFECT_COPY, L"下载到 %1", L"short"},
      {"copy with a long name", DROPIMAGE_COPY, DROPEFFECT_COPY, L"下载到 %1", std::wstring(34, L'n') + L"..."},
      {"move", DROPIMAGE_MOVE, DROPEFFECT_COPY, L"上传到 %1", L"short"},
      {"link effect", DROPIMAGE_COPY, DROPEFFECT_COPY | DROPEFFECT_LINK, L"上传到 %1", L"short"},
      {"no effect", DROPIMAGE_COPY, DROPEFFECT_NONE, L"上传到 %1", L"short"},
  };
  for (const auto& c : cases) {
    auto* data = new OrvaneDataObject(L"/tmp/x", true, false);
    data->AddRef();
    FORMATETC desc = Fmt(RegisterDragFormats().dropDescription);
    STGMEDIUM m;
    m.tymed = TYMED_HGLOBAL;
    // The word "long" in the row's label selects the 50-letter name, so rewording the label
    // changes the input.
    const bool isLong = std::string(c.what).find("long") != std::string::npos;
    m.hGlobal = CreateDropDescriptionBlock(c.type, L"上传到 %1", isLong ? longName.c_str() : L"short");
    ASSERT_EQ(data->SetData(&desc, &m, TRUE), S_OK);
    auto* s = new CIDropSource;
    s->AddRef();
    // Without a data object there is no description to rewrite; the source must cope with this and
    // still ask for the default cursors.
    EXPECT_EQ(s->GiveFeedback(c.effect), DRAGDROP_S_USEDEFAULTCURSORS) << "no data object yet";
    s->SetDataObject(data);
    EXPECT_EQ(s->GiveFeedback(c.effect), DRAGDROP_S_USEDEFAULTCURSORS) << c.what;
    // The medium was handed over by the SetData above, so the variable is free to receive the
    // block read back.
    ASSERT_EQ(data->GetData(&desc, &m), S_OK);
    auto* d = static_cast<DROPDESCRIPTION*>(GlobalLock(m.hGlobal));
    EXPECT_EQ(d->type, c.type) << c.what;
    EXPECT_EQ(FieldToText16(d->szMessage, MAX_PATH16), c.message) << c.what;
    EXPECT_EQ(FieldToText16(d->szInsert, MAX_PATH16), c.insert) << c.what;
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    s->Release();
    data->Release();
  }
}

TEST_F(OleTest, GiveFeedbackTellsTheDragWindow) {
  HWND w = Window();
  cls.Watch({WM_USER + 3});
  auto* data = new OrvaneDataObject(L"/tmp/x", true, false);
  data->AddRef();
  FORMATETC win = Fmt(RegisterDragFormats().dragWindow);
  STGMEDIUM m;
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, sizeof(HWND));
  // The block holds the window handle's value itself, in the size of a pointer, and not the
  // window's data.
  std::memcpy(GlobalLock(m.hGlobal), &w, sizeof w);
  GlobalUnlock(m.hGlobal);
  ASSERT_EQ(data->SetData(&win, &m, TRUE), S_OK);
  auto* s = new CIDropSource;
  s->AddRef();
  s->SetDataObject(data);
  // Empties the messages collected so far, so that the count after GiveFeedback is of its message
  // alone.
  cls.Take();
  // With a drag window present the answer is S_OK instead of the default-cursors code, because the
  // window shows the feedback.
  EXPECT_EQ(s->GiveFeedback(DROPEFFECT_MOVE), S_OK);
  EXPECT_EQ(cls.Take().size(), 1u);
  s->Release();
  data->Release();
  DestroyWindow(w);
}

// ---- Texts and the drag image.

TEST_F(OleTest, CompactTextToBoxFitsOrIsCut) {
  struct Case {
    std::wstring text;
    int width, height;
    std::wstring result;
  };
  // Whether a text fits is measured at 6 pixels a letter: 43 x 6 = 258 fits, 44 x 6 = 264 does
  // not. The cut is made at 7 pixels. With a wide character as two narrow ones, 17 x 14 + 3 x 7 =
  // 259 still fits. A box without width or height leaves the text alone, and the dots stay even
  // where 21 pixels exceed a box of 20.
  const Case cases[] = {
      {L"folder", 260, 20, L"folder"},                           // 36 px
      {std::wstring(43, L'a'), 260, 20, std::wstring(43, L'a')},  // 258 px
      {std::wstring(44, L'a'), 260, 20, std::wstring(34, L'a') + L"..."},  // 37 x 7 px fit
      {L"文件夹名称很长很长很长很长很长很长很长很长很长很长很长", 260, 20, L"文件夹名称很长很长很长很长很长很长..."},
      {std::wstring(44, L'a'), 0, 20, std::wstring(44, L'a')},
      {std::wstring(44, L'a'), 260, 0, std::wstring(44, L'a')},
      {L"", 260, 20, L""},
      {L"abcd", 20, 20, L"..."},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so it works on a copy and the row can still name
    // the failing case.
    std::wstring t = c.text;
    CompactTextToBox(t, c.width, c.height);
    EXPECT_EQ(t, c.result) << WideToUtf8(c.text) << " " << c.width;
  }
}

TEST_F(OleTest, TheDragImageShowsTheBadgeAndTheCount) {
  const fs::path item = Picture("item.png", 64, 64, 0.2, 0.4, 0.8);
  const fs::path badge = Picture("badge.png", 24, 16, 1.0, 0.2, 0.0);
  HBITMAP one = MakeDragBitmap(Utf8ToWide(item.string()), 1, Utf8ToWide(badge.string()));
  HBITMAP many = MakeDragBitmap(Utf8ToWide(item.string()), 150, Utf8ToWide(badge.string()));
  ASSERT_TRUE(one && many);
  BITMAP bm;
  ASSERT_NE(GetObjectW(many, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 64);
  auto pixel = [](const BITMAP& b, int x, int y) {
    // A row may be wider in memory than the picture, so the step comes from the byte width, at 4
    // bytes a pixel. The mask drops the alpha byte and leaves red, green and blue.
    return static_cast<const std::uint32_t*>(b.bmBits)[y * (b.bmWidthBytes / 4) + x] & 0xFFFFFF;
  };
  BITMAP bo;
  GetObjectW(one, sizeof bo, &bo);
  // The item's colour parts times 255 are 51, 102 and 204, which is 33, 66 and CC in hex.
  EXPECT_EQ(pixel(bo, 2, 2), 0x3366CCu);   // the item
  EXPECT_EQ(pixel(bo, 32, 32), 0xFF3300u);  // the badge, no number on it
  int white = 0;
  // The badge of 24 x 16 sits in the middle of the 64 x 64 image: (64 - 24) / 2 = 20 and (64 - 16)
  // / 2 = 24, so it covers x 20 to 43 and y 24 to 39.
  for (int y = 24; y < 40; ++y)
    for (int x = 20; x < 44; ++x) {
      const std::uint32_t p = pixel(bm, x, y);
      // Text edges are blended, so nearly white is enough. The badge's own colour has green 33 and
      // blue 00 and can't be counted by mistake.
      white += (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p >> 16) > 0xC0;
    }
  EXPECT_GT(white, 0);  // "99+" in white
  // A picture for the eye.
  cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bm.bmBits), CAIRO_FORMAT_ARGB32,
                                                            64, 64, bm.bmWidthBytes);
  // With the variable set the picture is kept in that folder; otherwise it goes to the test's own
  // folder and is removed with it.
  const char* out = std::getenv("LUMORA_TEST_PNG_DIR");
  const fs::path png = fs::path(out ? out : dir.c_str()) / "drag_image_150.png";
  cairo_surface_write_to_png(s, png.c_str());
  // The surface draws on the bitmap's own memory, so it has to go before the bitmap is deleted.
  cairo_surface_destroy(s);
  DeleteObject(one);
  DeleteObject(many);
  EXPECT_EQ(MakeDragBitmap(L"/no/such.png", 2, L""), nullptr);
}

TEST_F(OleTest, TheSourceHelperTakesTheImageFromWhicheverHelperThereIs) {
  const fs::path item = Picture("item.png", 40, 20, 0.5, 0.5, 0.5);
  auto* data = new OrvaneDataObject(L"/tmp/x", true, false);
  data->AddRef();
  struct Case {
    const char* what;
    bool helper2, helper;
    std::wstring image;
    HRESULT result;
    std::vector<std::string> calls;
  };
  // The pointer's place in the image is three quarters along each side: 40 x 3/4 = 30 and 20 x 3/4
  // = 15. SetFlags exists on the second helper only, so the fallback shows no such call. Without a
  // picture the call fails before it asks any helper.
  const Case cases[] = {
      {"second helper", true, true, Utf8ToWide(item.string()), S_OK,
       {"SetFlags 1", "InitializeFromBitmap 40x20 at 30,15 key FF00FF"}},
      {"first helper only", false, true, Utf8ToWide(item.string()), S_OK,
       {"InitializeFromBitmap 40x20 at 30,15 key FF00FF"}},
      {"no helper", false, false, Utf8ToWide(item.string()), E_FAIL, {}},
      {"no picture", true, true, L"", E_FAIL, {}},
  };
  for (const auto& c : cases) {
    ResetDragHelperCalls();
    SetDragHelpersAvailable(c.helper2, c.helper, true);
    // Made anew after the switches are set, so that each case works with the helpers available at
    // that point.
    CDragSourceHelper helper;
    EXPECT_EQ(helper.InitializeFromImages(c.image, L"", POINT(), RECT(), data, 1, true, 0xFF00FF), c.result) << c.what;
    EXPECT_EQ(DragHelperCalls().calls, c.calls) << c.what;
  }
  data->Release();
}

// ---- The drop-target base.

class PathsTarget final : public CIDropTarget {
 public:
  explicit PathsTarget(HWND hwnd) : CIDropTarget(hwnd) {}
  std::vector<std::wstring> dropped;
  using CIDropTarget::SetDropDescription;

 protected:
  // Reads the paths while the block is locked and leaves the medium unreleased. It reports success
  // even if the block could not be read, so a bad block shows up as an empty list.
  bool OnDrop(FORMATETC*, STGMEDIUM* medium, DWORD*, LONG, LONG) override {
    ReadDropFiles(GlobalLock(medium->hGlobal), GlobalSize(medium->hGlobal), &dropped);
    GlobalUnlock(medium->hGlobal);
    return true;
  }
};

TEST_F(OleTest, TheDropTargetBaseAcceptsItsFormatsAndGivesTheSourceNoEffect) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  HWND w = Window();
  auto* target = new PathsTarget(w);
  target->AddRef();
  target->AddFormat(Fmt(CF_HDROP));
  // With no drag over the target there is no data object to store a description in, and this is
  // the code given for it.
  EXPECT_EQ(target->SetDropDescription(DROPIMAGE_COPY, L"x", L"y"), E_OUTOFMEMORY);  // no drag yet
  ASSERT_EQ(RegisterDragDrop(w, target), S_OK);

  // Files from elsewhere are dropped; text only is refused.
  IDataObject* files = nullptr;
  CreateDataObject(&files);
  SetDataBlock(files, static_cast<CLIPFORMAT>(CF_HDROP), CreateDropFiles({L"/a", L"/b"}));
  IDataObject* text = nullptr;
  CreateDataObject(&text);
  // Only the format matters here: the block is a zero DWORD, since the target should refuse the
  // object before reading it.
  SetDataBlock(text, static_cast<CLIPFORMAT>(CF_UNICODETEXT), CreateDropEffectBlock(0));

  LogSource source;
  std::vector<std::string> log;
  source.log = &log;
  ResetDragHelperCalls();
  // The source allows a copy only. On entry, with no modifier, the target settles for it; Shift
  // then asks for a move, which is not allowed, so the effect drops to none. The release therefore
  // ends as a cancel, and the target and its helper get a DragLeave instead of a Drop.
  SetDragScript({DragStep::Move(w, 1, 1), DragStep::Keys(static_cast<DWORD>(MK_LBUTTON | MK_SHIFT)),
                 DragStep::Release()});
  DWORD effect = 5;
  EXPECT_EQ(DoDragDrop(files, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);  // Shift wants a move
  EXPECT_TRUE(target->dropped.empty());
  EXPECT_EQ(source.feedback, (std::vector<DWORD>{DROPEFFECT_COPY, DROPEFFECT_NONE}));
  EXPECT_EQ(DragHelperCalls().calls, (std::vector<std::string>{"DragEnter", "DragOver", "DragLeave"}));

  // The same source serves several drags, so its record is cleared to keep them apart.
  source.feedback.clear();
  SetDragScript({DragStep::Move(w, 1, 1), DragStep::Release()});
  EXPECT_EQ(DoDragDrop(files, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DROPEFFECT_NONE);  // the source always sees no effect
  EXPECT_EQ(target->dropped, (std::vector<std::wstring>{L"/a", L"/b"}));

  target->dropped.clear();
  SetDragScript({DragStep::Move(w, 1, 1), DragStep::Release()});
  EXPECT_EQ(DoDragDrop(text, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_TRUE(target->dropped.empty());

  // While a drag is over it, the description goes to the drag's data object.
  SetDragScript({DragStep::Move(w, 1, 1), DragStep::Run([&] {
                   EXPECT_EQ(target->SetDropDescription(DROPIMAGE_COPY, L"上传到 %1", L"docs"), S_OK);
                 }),
                 DragStep::Escape()});
  DoDragDrop(files, &source, DROPEFFECT_COPY, &effect);
  FORMATETC desc = Fmt(RegisterDragFormats().dropDescription);
  EXPECT_EQ(files->QueryGetData(&desc), S_OK);

  // Null arguments.
  POINTL pt;
  EXPECT_EQ(target->DragEnter(nullptr, 0, pt, &effect), E_INVALIDARG);
  EXPECT_EQ(target->DragEnter(files, 0, pt, nullptr), E_POINTER);
  EXPECT_EQ(target->DragOver(0, pt, nullptr), E_POINTER);
  EXPECT_EQ(target->Drop(files, 0, pt, nullptr), E_POINTER);

  // The table's reference goes first, then the test's own, and the window is destroyed once
  // nothing is registered for it.
  EXPECT_EQ(RevokeDragDrop(w), S_OK);
  target->Release();
  files->Release();
  text->Release();
  DestroyWindow(w);
  OleUninitialize();
}


// ---- The general-purpose and listening variants.

TEST(DragVariants, TheStoredOnlyDataObjectAnswersByWhatItHolds) {
  auto* data = new CIDataObject;
  data->AddRef();
  FORMATETC hdrop = Fmt(CF_HDROP);
  // An empty object answers with the medium error; once something is stored, an unknown format
  // gets DV_E_CLIPFORMAT instead.
  EXPECT_EQ(data->QueryGetData(&hdrop), DV_E_TYMED);  // nothing stored
  STGMEDIUM m;
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = CreateDropFiles({L"/a"});
  ASSERT_EQ(data->SetData(&hdrop, &m, TRUE), S_OK);
  struct Query {
    const char* what;
    FORMATETC format;
    HRESULT result;
  };
  // The requested media are a set of bits, and one in common is enough: a global block or a stream
  // matches the stored global block, a stream alone does not.
  const Query queries[] = {
      {"held", Fmt(CF_HDROP), S_OK},
      {"held among other media", Fmt(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
      {"another format", Fmt(CF_TEXT), DV_E_CLIPFORMAT},
      {"another medium", Fmt(CF_HDROP, TYMED_ISTREAM), DV_E_TYMED},
      {"another aspect", Fmt(CF_HDROP, TYMED_HGLOBAL, 4), DV_E_DVASPECT},
  };
  for (auto q : queries) EXPECT_EQ(data->QueryGetData(&q.format), q.result) << q.what;
  STGMEDIUM got;
  ASSERT_EQ(data->GetData(&hdrop, &got), S_OK);
  std::vector<std::wstring> paths;
  EXPECT_TRUE(ReadDropFiles(GlobalLock(got.hGlobal), GlobalSize(got.hGlobal), &paths));
  GlobalUnlock(got.hGlobal);
  EXPECT_EQ(paths, std::vector<std::wstring>{L"/a"});
  ReleaseStgMedium(&got);
  FORMATETC text = Fmt(CF_TEXT);
  // GetData reports the unknown format with a different code than QueryGetData does, so callers
  // can't compare the two answers directly.
  EXPECT_EQ(data->GetData(&text, &got), DV_E_FORMATETC);

  IEnumFORMATETC* e = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  IEnumFORMATETC* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  FORMATETC f;
  EXPECT_EQ(e->Next(1, &f, nullptr), S_OK);
  EXPECT_EQ(f.cfFormat, CF_HDROP);
  EXPECT_EQ(e->Next(1, &f, nullptr), S_FALSE);
  EXPECT_EQ(clone->Next(1, &f, nullptr), S_OK);  // its own cursor
  // The clone has read the single entry and stands at the end, so there is nothing left to skip.
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  clone->Release();
  e->Release();
  data->Release();
}

struct StateLog final : CDragDropListener, CDropSourseListener {
  void OnDropFiles(const std::vector<std::wstring>& paths) override { drops.push_back(paths); }
  // Drag states and drops go into the same list, so a test sees their order but not which of the
  // two calls added a value.
  void OnDragState(int* state) override { states.push_back(*state); }
  // 99 stands for a call without an effect pointer; it is not one of the effects the tests expect,
  // so it would show in a comparison.
  void OnDragOver(DragOverInfo info) override { overs.push_back(info.effect ? *info.effect : 99); }
  void OnDropped(int* dropped) override { states.push_back(*dropped); }
  std::vector<std::vector<std::wstring>> drops;
  std::vector<int> states;
  std::vector<DWORD> overs;
};

TEST(DragVariants, TheListeningSourceTellsOfTheDrop) {
  StateLog log;
  auto* s = new SdkDropSource;
  s->AddRef();
  // The log is declared before the source, so it is still there for as long as the source may call
  // it.
  s->AddListener(&log);
  EXPECT_EQ(s->QueryContinueDrag(FALSE, static_cast<DWORD>(MK_LBUTTON)), S_OK);
  EXPECT_EQ(s->QueryContinueDrag(TRUE, static_cast<DWORD>(MK_LBUTTON)), DRAGDROP_S_CANCEL);
  // Neither going on nor cancelling is reported to the listener; the drop below adds the single 1.
  EXPECT_TRUE(log.states.empty());
  EXPECT_EQ(s->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(log.states, std::vector<int>{1});
  EXPECT_EQ(s->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  s->Release();
}

TEST_F(OleTest, TheListeningTargetTakesFileDropsWithItsKeyStateOnly) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  HWND w = Window();
  StateLog log;
  // The key state is compared as a whole: the left button together with Control is refused,
  // although it contains the left button.
  auto* target = new CDropTarget(w, static_cast<DWORD>(MK_LBUTTON), &log);
  target->AddRef();
  target->SetFolderName(L"docs");
  ASSERT_EQ(RegisterDragDrop(w, target), S_OK);
  auto files = [](bool named) {
    // Returns the object with one reference for the caller, which each case releases at its end.
    // CF_HDROP is a predefined format without a registered name, so an object that holds nothing
    // else is the unnamed case.
    IDataObject* d = nullptr;
    CreateDataObject(&d);
    SetDataBlock(d, static_cast<CLIPFORMAT>(CF_HDROP), CreateDropFiles({L"/x", L"/y"}));
    // The last format offered decides: a registered name, or none.
    if (named) SetDataBlock(d, RegisterDragFormats().preferredDropEffect, CreateDropEffectBlock(1));
    return d;
  };
  struct Case {
    const char* what;
    bool named;
    DWORD keys;
    std::vector<DWORD> overs;
    size_t drops;
  };
  const Case cases[] = {
      {"files with the key state", true, static_cast<DWORD>(MK_LBUTTON), {DROPEFFECT_COPY}, 1},
      {"another key state", true, static_cast<DWORD>(MK_LBUTTON | MK_CONTROL), {DROPEFFECT_NONE}, 0},
      {"a last format without a name", false, static_cast<DWORD>(MK_LBUTTON), {DROPEFFECT_NONE}, 0},
  };
  for (const auto& c : cases) {
    // Resets the log in place, since the target keeps the address of this object.
    log = StateLog();
    IDataObject* d = files(c.named);
    LogSource source;
    std::vector<std::string> ignored;
    source.log = &ignored;
    // The keys are set before the first move, so the entry already sees them. The first move
    // enters the target and the second goes over it, which is why each case expects one entry in
    // overs.
    SetDragScript({DragStep::Keys(c.keys), DragStep::Move(w, 3, 3), DragStep::Move(w, 4, 4), DragStep::Release()});
    DWORD effect = 0;
    DoDragDrop(d, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    EXPECT_EQ(log.overs, c.overs) << c.what;
    ASSERT_EQ(log.drops.size(), c.drops) << c.what;
    if (c.drops) {
      EXPECT_EQ(log.drops[0], (std::vector<std::wstring>{L"/x", L"/y"})) << c.what;
      EXPECT_EQ(log.states, std::vector<int>{1}) << c.what;
      FORMATETC desc = Fmt(RegisterDragFormats().dropDescription);
      // An accepted drag also leaves a drop description in the data object.
      EXPECT_EQ(d->QueryGetData(&desc), S_OK) << c.what;
    }
    d->Release();
  }
  EXPECT_EQ(RevokeDragDrop(w), S_OK);
  target->Release();
  DestroyWindow(w);
  OleUninitialize();
}

// ---- Blocks.

TEST(DragBlocks, DescriptorsAndDescriptionsHoldTheirFields) {
  FILEDESCRIPTORW d;
  CopyToField16(d.cFileName, MAX_PATH16, L"/tmp/a");
  d.dwFlags = FD_ATTRIBUTES;
  HGLOBAL block = CreateFileGroupDescriptor({d, d});
  // A 4-byte count and two descriptors of 592 bytes make 1188. One byte less no longer covers a
  // count of 2, so the read below with 1187 must be refused.
  EXPECT_EQ(GlobalSize(block), 4 + 2 * 592u);
  std::vector<FILEDESCRIPTORW> read;
  ASSERT_TRUE(ReadFileGroupDescriptor(GlobalLock(block), GlobalSize(block), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(FieldToText16(read[1].cFileName, MAX_PATH16), L"/tmp/a");
  // A count beyond the block is refused.
  EXPECT_FALSE(ReadFileGroupDescriptor(GlobalLock(block), GlobalSize(block) - 1, &read));
  // The block was locked once for each of the two reads, so it takes two unlocks before it is
  // freed.
  GlobalUnlock(block);
  GlobalUnlock(block);
  GlobalFree(block);

  // Texts are cut to 259 units and a terminator; null is empty.
  const std::wstring longText(300, L'x');
  HGLOBAL desc = CreateDropDescriptionBlock(DROPIMAGE_LABEL, longText.c_str(), nullptr);
  // The type takes 4 bytes and each of the two texts 260 units of 2 bytes: 4 + 2 x 520 = 1044. The
  // block has this size however long the texts are.
  EXPECT_EQ(GlobalSize(desc), 1044u);
  auto* dd = static_cast<DROPDESCRIPTION*>(GlobalLock(desc));
  EXPECT_EQ(FieldToText16(dd->szMessage, MAX_PATH16), std::wstring(259, L'x'));
  EXPECT_EQ(FieldToText16(dd->szInsert, MAX_PATH16), L"");
  GlobalUnlock(desc);
  GlobalFree(desc);

  // The registered names read back.
  const DragFormats& f = RegisterDragFormats();
  wchar_t name[64];
  ASSERT_GT(GetClipboardFormatNameW(f.fileGroupDescriptorW, name, 64), 0);
  EXPECT_EQ(std::wstring(name), L"FileGroupDescriptorW");
  // Registering a name again gives the number it already has, which lets separate parts of a
  // program agree on a format by its name.
  EXPECT_EQ(f.dropDescription, RegisterClipboardFormatW(L"DropDescription"));
}

}  // namespace
}  // namespace plat
