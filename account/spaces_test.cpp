// The family and enterprise spaces: what each kind of list answer leaves in
// the managers and tells their listeners.
#include <gtest/gtest.h>

#include <map>

#include "account/account_test_fixture.h"
#include "account/corp_manager.h"
#include "account/family_manager.h"
#include "net/response_parse.h"

namespace {

using namespace accounttest;

// The last list result a manager handed out.
template <class Result>
struct ListResults {
  // Copies what the test needs and does not keep r. The counter goes up last, so a test that has
  // seen it change and then takes the lock finds the fields of that result.
  void Take(Result* r) {
    std::lock_guard<std::mutex> lock(mutex);
    error = r->error;
    hasList = r->list != nullptr;
    size = r->list ? r->list->size() : 0;
    ++calls;
  }
  // The result matches; listed -1 means no list.
  void Expect(int errorValue, int listed) {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(error.value(), errorValue);
    EXPECT_EQ(hasList, listed >= 0);
    // With -1 the size is not looked at; 0 means that a list came and was empty, which is a
    // different result.
    if (listed >= 0) {
      EXPECT_EQ(size, static_cast<size_t>(listed));
    }
  }
  std::mutex mutex;
  // Atomic because the tests read it in their wait conditions without taking the mutex.
  std::atomic<int> calls{0};
  std::error_code error;
  bool hasList = false;
  size_t size = 0;
};

struct FamilyListener : CLumoraManagerListener, ListResults<LMRESPAR_FAMILYLIST> {
  void OnFamilyListLoaded(LMRESPAR_FAMILYLIST* r) override { Take(r); }
};

struct CorpListener : CCorpManagerListener, ListResults<CMRESPAR_CORPLIST> {
  void OnCorpListLoaded(CMRESPAR_CORPLIST* r) override { Take(r); }
};

// Without the flag the useFlag element is left out altogether, which brings out the value the
// parser falls back to.
std::string Family(const std::string& id, const std::string& name, bool withUseFlag) {
  return "<family><familyId>" + id + "</familyId><remarkName>" + name +
         "</remarkName><createTime>2024-01-02 03:04:05</createTime><expireTime>2030-01-01 00:00:00</expireTime>"
         "<userRole>-1</userRole><count>3</count><type>2</type>" +
         (withUseFlag ? "<useFlag>0</useFlag>" : "") + "</family>";
}

// The id is woven into several values, so a test can tell which corp a field came from: id 11
// gives the name C11, wqId w11 and root folder root11.
std::string Corp(const std::string& id, int64_t maxSize, int role, const std::string& user) {
  return R"({"corpId":")" + id + R"(","corpName":"C)" + id + R"(","createTime":"t","modifyTime":"m","wqId":"w)" + id +
         R"(","userRole":)" + std::to_string(role) + R"(,"managerName":"boss","maxFileSize":)" +
         std::to_string(maxSize) + R"(,"isCreator":true,"corpFolderId":"root)" + id +
         R"(","shareFolderId":"s","corpUserId":")" + user + R"("})";
}

class SpacesTest : public AccountFixture {
 protected:
  void Answer(const std::string& path, int status, const std::string& body) {
    // Comes before the early return, so that status 0 also removes the rule of the row before.
    emu_->ClearFaults();
    if (status == 0) return;  // the emulator's own answer
    emu::FaultRule rule;
    rule.path = path;
    rule.status = status;
    rule.body = body;
    // The match is case-sensitive: getFamilyList contains "Family" and is answered as XML,
    // listCorp does not and is answered as JSON.
    rule.content_type = path.find("Family") != std::string::npos ? "text/xml" : "application/json";
    emu_->AddFault(rule);
  }
};

TEST_F(SpacesTest, FamilyListAnswers) {
  const std::string path = "/family/manage/getFamilyList.action";
  FamilyListener listener;
  CLumoraManager& families = CLumoraManager::Get();
  families.AddListener(&listener);
  // The variable's value does not matter; its address serves as a cookie that is not null.
  int cookie = 0;

  // Nothing is sent without a cookie or a session.
  families.LoadFamilyListInfo(&cookie);
  families.LoadFamilyListInfo(nullptr);
  // Can be checked without waiting, because the call returns before a request is even built.
  EXPECT_EQ(emu_->RequestCount(path), 0);
  SignInDirectly();
  families.LoadFamilyListInfo(nullptr);
  EXPECT_EQ(emu_->RequestCount(path), 0);

  struct Case {
    const char* what;
    int status;  // 0: the emulator's own answer
    std::string body;
    int error;         // of the result
    int listed;        // entries in the result, -1: no list
    size_t stored;     // entries stored afterwards
    bool detailsKept;  // details stored before survive
  };
  // The rows run in order and build on each other: the 2 entries expected after the service error
  // and after the empty answer are those stored by the second row. The last row, a good answer
  // without a family, empties the store.
  const Case cases[] = {
      {"the seed's family", 0, "", 0, 1, 1, false},
      {"two families, one without useFlag", 200,
       "<familyListResponse>" + Family("7", "A", true) + Family("8", "B&amp;", false) + "</familyListResponse>", 0, 2,
       2, false},
      {"service error", 500, "<error><code>InternalError</code><message>x</message></error>", 51000, -1, 2, true},
      {"empty 200 answer", 200, "", 10009, -1, 2, true},
      {"no family", 200, "<familyListResponse/>", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer(path, c.status, c.body);
    // Put back for each row, since a good answer clears the details and the limit. What is left
    // afterwards therefore shows the effect of this row's answer. Family 7 is itself in the second
    // row's list, and its details are dropped all the same.
    auto details = std::make_shared<FamilyInfoEx>();
    details->familyId = std::make_shared<std::wstring>(L"7");
    families.SetFamilyInfoEx(details);
    SetCorpMaxFileSize(L"corp", 5);
    const int before = listener.calls;
    families.LoadFamilyListInfo(&cookie);
    ASSERT_TRUE(PumpUntil([&] { return listener.calls == before + 1; }));
    listener.Expect(c.error, c.listed);
    // The stored list is a valid pointer even when it holds no family.
    ASSERT_TRUE(families.getCurFamilyListInfo());
    EXPECT_EQ(families.getCurFamilyListInfo()->size(), c.stored);
    EXPECT_EQ(families.GetFamilyInfoEx(std::make_shared<std::wstring>(L"7")) != nullptr, c.detailsKept);
    // A successful answer forgets the enterprises' upload limits.
    EXPECT_EQ(GetCorpMaxFileSizeMap().count(L"corp"), c.error == 0 ? 0u : 1u);
    // Compares with the row's description, so the two texts have to stay the same.
    if (std::string(c.what) == "two families, one without useFlag") {
      auto list = families.getCurFamilyListInfo();
      EXPECT_EQ(*list->at(1)->remarkName, L"B&");
      EXPECT_EQ(list->at(0)->useFlag, 0);
      // Family 8 was sent without useFlag and gets 1, while the 0 sent for family 7 is kept.
      EXPECT_EQ(list->at(1)->useFlag, 1);
      EXPECT_EQ(list->at(0)->userRole, -1);
      EXPECT_EQ(list->at(0)->count, 3);
      EXPECT_EQ(*list->at(0)->expireTime, L"2030-01-01 00:00:00");
    }
  }
  // The listener is a local object, so the manager has to let go of it before the test returns.
  families.RemoveListener(&listener);
  ClearCorpMaxFileSizeMap();
}

TEST_F(SpacesTest, ChosenFamilyAndDetails) {
  CLumoraManager& families = CLumoraManager::Get();
  EXPECT_EQ(*families.getCurFamilyId(), L"");  // never an empty pointer
  auto family = std::make_shared<FamilyUIInfo>();
  family->familyId = std::make_shared<std::wstring>(L"42");
  families.setCurFamilyUIInfo(family);
  EXPECT_EQ(*families.getCurFamilyId(), L"42");
  EXPECT_EQ(families.getCurFamilyUIInfo(), family);
  families.setCurFamilyUIInfo(nullptr);  // changes nothing
  EXPECT_EQ(families.getCurFamilyUIInfo(), family);
  auto noId = std::make_shared<FamilyUIInfo>();
  families.setCurFamilyUIInfo(noId);  // current, but the id stays
  EXPECT_EQ(families.getCurFamilyUIInfo(), noId);
  EXPECT_EQ(*families.getCurFamilyId(), L"42");

  auto first = std::make_shared<FamilyInfoEx>();
  first->familyId = std::make_shared<std::wstring>(L"42");
  auto second = std::make_shared<FamilyInfoEx>();
  second->familyId = std::make_shared<std::wstring>(L"42");
  families.SetFamilyInfoEx(first);
  families.SetFamilyInfoEx(second);
  families.SetFamilyInfoEx(nullptr);
  // The later record replaces the earlier one under the same id, and the null record after it
  // changes nothing.
  EXPECT_EQ(families.GetFamilyInfoEx(std::make_shared<std::wstring>(L"42")), second);
  EXPECT_FALSE(families.GetFamilyInfoEx(nullptr));
  EXPECT_FALSE(families.GetFamilyInfoEx(std::make_shared<std::wstring>(L"")));
  EXPECT_FALSE(families.GetFamilyInfoEx(std::make_shared<std::wstring>(L"43")));
  // Family 42 is current and has details, but no family list was loaded in this test: there is no
  // current family record and the role is none.
  EXPECT_FALSE(families.GetCurFamilyInfo());
  EXPECT_EQ(families.GetCurUserRole(), UserRole_None);
}

TEST_F(SpacesTest, CorpListAnswers) {
  const std::string path = "/api/listCorp.action";
  CorpListener listener;
  CCorpManager& corps = CCorpManager::Get();
  corps.AddListener(&listener);
  int cookie = 0;
  EXPECT_EQ(*corps.getCurCoprId(), L"");
  corps.LoadCorpListInfo(&cookie);  // no session
  EXPECT_EQ(emu_->RequestCount(path), 0);
  SignInDirectly();

  struct Case {
    const char* what;
    int status;
    std::string body;
    int error;
    int listed;
    size_t stored;
    std::wstring current;
    std::string corpUser;
    std::map<std::wstring, int64_t> limits;
  };
  // Corp 12 has a maximum size of 0 and gets no entry among the limits, so the three corps leave
  // two: 1000 for 11 and 5000 for 13.
  const std::string three =
      R"({"data":[)" + Corp("11", 1000, 3, "u11") + "," + Corp("12", 0, 1, "u12") + "," + Corp("13", 5000, 2, "u13") +
      "]}";
  // These rows build on each other too. The first list makes its first corp, 11, the current one.
  // An error leaves everything as it was; a good answer without corps clears the limits but,
  // unlike with families, keeps the 3 stored corps, the current id and the corp user.
  const Case cases[] = {
      {"three corps", 200, three, 0, 3, 3, L"11", "u11", {{L"11", 1000}, {L"13", 5000}}},
      {"service error", 200, R"({"errorCode":"InternalError","errorMsg":"x"})", 51000, -1, 3, L"11", "u11",
       {{L"11", 1000}, {L"13", 5000}}},
      {"no corp", 200, R"({"data":[]})", 0, 0, 3, L"11", "u11", {}},
      {"empty 200 answer", 200, "", 10009, -1, 3, L"11", "u11", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer(path, c.status, c.body);
    const int before = listener.calls;
    corps.LoadCorpListInfo(&cookie);
    ASSERT_TRUE(PumpUntil([&] { return listener.calls == before + 1; }));
    listener.Expect(c.error, c.listed);
    ASSERT_TRUE(corps.GetCorpListInfo());
    EXPECT_EQ(corps.GetCorpListInfo()->size(), c.stored);
    EXPECT_EQ(*corps.getCurCoprId(), c.current);
    EXPECT_EQ(CorpInfoManager::Get().GetCorpUserId(), c.corpUser);
    EXPECT_EQ(GetCorpMaxFileSizeMap(), c.limits);
  }
  // Without limits the current corp falls back to 4 GiB.
  EXPECT_EQ(GetCurCorpMaxFileSize(), int64_t{1} << 32);
  // Corp 11 was sent with userRole 3, which reads as member; corp 13, chosen below, has 2 and
  // reads as manager.
  EXPECT_EQ(corps.GetCurUserRole(), UserRole_Member);
  EXPECT_EQ(*corps.getCurCorpRootFolderId(), L"root11");
  EXPECT_EQ(*corps.GetCurCorpInfo()->wqId, L"w11");

  // Choosing another corp of the list, and one that is not in it.
  corps.setCurCoprId(std::make_shared<std::wstring>(L"13"));
  EXPECT_EQ(corps.GetCurUserRole(), UserRole_Manager);
  EXPECT_EQ(CorpInfoManager::Get().GetCorpUserId(), "u13");
  // An id that is not in the list still becomes current. Lookups that need its entry then give
  // nothing, while the corp user stays u13 from the choice before.
  corps.setCurCoprId(std::make_shared<std::wstring>(L"99"));
  EXPECT_EQ(*corps.getCurCoprId(), L"99");
  EXPECT_EQ(corps.GetCurUserRole(), UserRole_None);
  EXPECT_FALSE(corps.GetCurCorpInfo());
  EXPECT_FALSE(corps.getCurCorpRootFolderId());
  EXPECT_EQ(CorpInfoManager::Get().GetCorpUserId(), "u13");
  // A null id is ignored, so 99 stays current.
  corps.setCurCoprId(nullptr);
  EXPECT_EQ(*corps.getCurCoprId(), L"99");

  EXPECT_FALSE(corps.GetCorpInfoEx(nullptr));
  EXPECT_FALSE(corps.GetCorpInfoEx(std::make_shared<std::wstring>(L"")));
  auto details = std::make_shared<CorpInfoEx>();
  details->corpId = std::make_shared<std::wstring>(L"11");
  corps.SetCorpInfoEx(details);
  EXPECT_EQ(corps.GetCorpInfoEx(std::make_shared<std::wstring>(L"11")), details);
  corps.RemoveListener(&listener);
}

}  // namespace
