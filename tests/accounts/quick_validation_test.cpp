/*
 * Checks the quick validation of stored accounts against a loopback HTTPS server that stands in
 * for the platforms, and the refresh commands built on it. A check finds the record by account id
 * and user, confirms its platform and its cookies, sends the cookies to the platform and reads the
 * profile; for Baijiahao it then loads the editor page as well. The outcome goes into the shared
 * account list, then to the accounts file, then out as an accounts-updated event. Tests fill the
 * list, script the server's answers, run a check and compare all three places, with the clock
 * fixed so that whole records can be compared.
 */
#include "accounts/quick_validation.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "accounts/status_refresh.hpp"
#include "core/clock.hpp"
#include "fakes/https_server.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"

namespace marvento {
namespace {

// The error of a result, or a marker that cannot match any message when it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<succeeded>") : result.error();
}

namespace fs = std::filesystem;
using fakes::FakeResponse;
using testing::make_account;

// Later than both times set in account_of, so a timestamp that a check has moved cannot be
// mistaken for an old one.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr const char* kZhihuApi = "/api/v4/me";
constexpr const char* kEditorPath = "/builder/rc/edit";

// Builds a record with an old avatar and old times, so a test can see which fields a check
// replaced. The Toutiao and Baijiahao cookies leave out a path or a domain on purpose of
// comparison: a passed check fills such gaps. Other keys keep the cookies that make_account
// supplies, which for Zhihu is z_c0=secret.
ConnectedAccount account_of(const std::string& id, const std::string& key, const std::string& user = "u1") {
  ConnectedAccount account = make_account(id, user, key);
  account.avatar_url = "https://old.example/avatar.png";
  account.last_checked_at = 1'600'000'000;
  account.last_login_at = 1'650'000'000;
  if (key == "toutiao") {
    account.native_cookies = {StoredCookie{"sessionid", "tt", "toutiao.com", std::nullopt, true, true}};
  } else if (key == "baijiahao") {
    account.native_cookies = {StoredCookie{"BDUSS", "bd", "baidu.com", "/", true, true},
                              StoredCookie{"bdstoken", "tok", std::nullopt, std::nullopt, false, false}};
  }
  return account;
}

// The argument is pasted in as raw JSON, so a caller can pass an object for a signed-in page or
// null for a page without a session.
std::string toutiao_page(const std::string& media) {
  return "<html><script>window._SSR_DATA = {\"data\":{\"media\":" + media + "}};</script></html>";
}

// Puts the clock, the server and the application state together for the tests below. The helpers
// that touch the state take its locks for the length of one call, so no lock is held when a check
// starts.
class AccountsQuickValidation : public testing::StoreFixture {
 protected:
  AccountsQuickValidation() { clock_->set_unix_seconds(kNow); }

  void put_accounts(AccountList accounts) {
    auto guard = state_->accounts.lock("test");
    **guard = std::move(accounts);
  }
  // Returns a copy made under the lock. A store that cannot be locked gives an empty list, so a
  // test that expects records fails on the comparison.
  AccountList accounts() {
    auto guard = state_->accounts.lock("test");
    return guard ? **guard : AccountList{};
  }
  // Sets the user who is signed in to the desktop application. The refresh commands take their
  // user from here, while the quick checks get theirs in the request.
  void set_user(std::optional<std::string> user) {
    auto guard = state_->active_desktop_user.lock("test");
    **guard = std::move(user);
  }
  // Reads what was really saved. A missing or unreadable file gives an empty list, so comparing it
  // with a record also proves that the save took place.
  AccountList stored_file() {
    auto stored = read_json_text<AccountList>(testing::read_file_bytes(accounts_file()));
    return stored ? *stored : AccountList{};
  }
  // The account as a failed check must leave it: only status, message and update time moved.
  static ConnectedAccount marked(ConnectedAccount account, std::string status, std::string message) {
    account.status = std::move(status);
    account.status_message = std::move(message);
    account.updated_at = kNow;
    return account;
  }
  // The event has to go out once and after the locks are released, so that a listener may read the
  // account store in its handler. The payload must hold one record even in the Zhihu success test,
  // where the store has two accounts of different users.
  void expect_one_update_event_with(const ConnectedAccount& account) {
    const auto events = events_.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "accounts-updated");
    EXPECT_EQ(events[0].locks_held, 0);
    auto payload = read_json_text<AccountList>(events[0].payload);
    ASSERT_TRUE(payload) << payload.error();
    ASSERT_EQ(payload->size(), 1u);
    EXPECT_EQ((*payload)[0], account);
  }

  // Declaration order matters from here on: the scoped clock needs clock_ and the host mapping
  // needs server_, and members are destroyed in reverse, so each user goes before the thing it
  // uses.
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  ScopedClock scoped_clock_{clock_};
  fakes::HttpsServer server_;
  fakes::LoopbackHosts hosts_{server_};
  AppState state_;
};

// A passed check replaces the profile, rebuilds the cookie snapshot and cookie names from the
// cookies it used, and stamps both times. last_login_at keeps its old value, because confirming a
// session is not a new login.
TEST_F(AccountsQuickValidation, ZhihuSuccessRefreshesProfileCookiesAndCheckTime) {
  const ConnectedAccount account = account_of("zhihu-1", "zhihu");
  put_accounts({make_account("other", "u2"), account});
  set_user("u1");
  // Both values need work before they are stored: the name loses its outer spaces and the address
  // without a scheme gets https.
  server_.on("www.zhihu.com", kZhihuApi,
             FakeResponse::json(R"({"name":"  新 名字 ","avatar_url":"//pic1.zhimg.com/new.jpg"})"));

  auto checked = quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"});
  ASSERT_TRUE(checked) << checked.error();

  ConnectedAccount expected = account;
  expected.status = "connected";
  expected.status_message = "知乎状态校验通过，可继续使用。";
  expected.login_url = "https://zhuanlan.zhihu.com/write";
  expected.display_name = "新 名字";
  expected.avatar_url = "https://pic1.zhimg.com/new.jpg";
  expected.native_cookies = {StoredCookie{"z_c0", "secret", ".zhihu.com", "/", true, true}};
  expected.cookie_snapshot = "z_c0=secret";
  expected.cookie_names = {"z_c0"};
  expected.last_checked_at = kNow;
  expected.updated_at = kNow;
  EXPECT_EQ(*checked, expected);
  // The checked account is second in the list, so changing the first record by mistake would show
  // here and in the next assertion.
  EXPECT_EQ(accounts()[1], expected);
  EXPECT_EQ(accounts()[0], make_account("other", "u2"));
  EXPECT_EQ(stored_file()[1], expected);
  expect_one_update_event_with(expected);

  const auto requests = server_.requests_to("www.zhihu.com", kZhihuApi);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Cookie"), "z_c0=secret");
  // Once the profile API has answered, the writer page is not requested.
  EXPECT_TRUE(server_.requests_to("zhuanlan.zhihu.com", "/write").empty());
}

// A 401 is a verdict and sets the status to expired. A 503 is none, so the status stays as it was.
// In that case the stored message is the short text, while the returned error adds the cause with
// the HTTP status.
TEST_F(AccountsQuickValidation, ZhihuFailuresMarkTheAccount) {
  struct Case {
    const char* name;
    int api_status;
    const char* status_after;
    const char* message_after;
    const char* error;
  } cases[] = {
      {"refused", 401, "expired", "知乎登录态已失效，请重新登录账号。", "知乎登录态已失效，请重新登录账号。"},
      {"passing", 503, "verification_required", "知乎状态校验失败，请稍后重试。",
       "知乎状态校验失败，请稍后重试：Failed to fetch the Zhihu profile API: HTTP 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round expects exactly one event, so those of the round before have to go first.
    events_.clear();
    ConnectedAccount account = account_of("zhihu-1", "zhihu");
    // Starting from a status other than connected shows that a passing failure keeps the stored
    // value and does not fall back to a default.
    account.status = "verification_required";
    put_accounts({account});
    set_user("u1");
    server_.on("www.zhihu.com", kZhihuApi, FakeResponse::with_status(c.api_status));
    // The writer page gives the same answer as the API, so it cannot rescue a check that the API
    // has failed.
    server_.on("zhuanlan.zhihu.com", "/write", FakeResponse::with_status(c.api_status));

    auto checked = quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
    const ConnectedAccount expected = marked(account, c.status_after, c.message_after);
    EXPECT_EQ(accounts(), AccountList{expected});
    EXPECT_EQ(stored_file(), AccountList{expected});
    expect_one_update_event_with(expected);
  }
}

// An edited or merged store may hold one id for two users: whichever way a check goes, and
// whether the starter or the refresh command runs it, it uses and changes the owner's record.
TEST_F(AccountsQuickValidation, TwoRecordsOfOneIdTheCheckUsesAndChangesTheOwnersOnly) {
  struct Case {
    const char* name;
    int api_status;
    bool through_refresh;
    const char* status_after;
  } cases[] = {
      {"passed, by the starter", 200, false, "connected"},
      {"refused, by the starter", 401, false, "expired"},
      {"passed, by the refresh command", 200, true, "connected"},
      {"refused, by the refresh command", 401, true, "expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    // The server keeps its requests across the rounds, so the count is taken before each one and
    // must then grow by one.
    const std::size_t earlier = server_.requests_to("www.zhihu.com", kZhihuApi).size();
    // The other user's record comes first. A lookup by id alone would pick it and send
    // z_c0=theirs, which the Cookie assertion below would catch.
    ConnectedAccount theirs = account_of("zhihu-1", "zhihu", "u1");
    theirs.native_cookies = {StoredCookie{"z_c0", "theirs", ".zhihu.com", "/", true, true}};
    ConnectedAccount mine = account_of("zhihu-1", "zhihu", "u2");
    mine.native_cookies = {StoredCookie{"z_c0", "mine", ".zhihu.com", "/", true, true}};
    mine.status = "verification_required";
    put_accounts({theirs, mine});
    set_user("u2");
    server_.on("www.zhihu.com", kZhihuApi,
               c.api_status == 200 ? FakeResponse::json(R"({"name":"我的名字"})") : FakeResponse::with_status(401));

    // Both routes must reach the same record: the refresh command finds the owner through the
    // active user, the quick check through the user id in its request.
    const bool passed = c.through_refresh ? bool(refresh_connected_account_status(state_, events_, "zhihu-1"))
                                          : bool(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u2"}));
    EXPECT_EQ(passed, c.api_status == 200);
    const auto requests = server_.requests_to("www.zhihu.com", kZhihuApi);
    ASSERT_EQ(requests.size(), earlier + 1);
    EXPECT_EQ(requests.back().header("Cookie"), "z_c0=mine");
    const AccountList after = accounts();
    ASSERT_EQ(after.size(), 2u);
    // The whole record of the other user is compared, so a change to any of its fields fails the
    // test.
    EXPECT_EQ(after[0], theirs);
    EXPECT_EQ(after[1].user_id, std::optional<std::string>("u2"));
    EXPECT_EQ(after[1].status, c.status_after);
    if (passed) {
      EXPECT_EQ(after[1].display_name, "我的名字");
    }
  }
}

// Walks through the refusals in the order of the checks: the record must exist, then its platform
// must fit, then it must have cookies. Not one of them may reach the server.
TEST_F(AccountsQuickValidation, RefusalsThatNeedNoRequest) {
  ConnectedAccount no_cookies = account_of("zhihu-1", "zhihu");
  no_cookies.native_cookies.clear();
  // The snapshot has to go as well as the cookie list, because a snapshot alone is enough for a
  // check to run.
  no_cookies.cookie_snapshot.reset();
  ConnectedAccount toutiao_without_cookies = account_of("toutiao-1", "toutiao");
  toutiao_without_cookies.native_cookies.clear();
  toutiao_without_cookies.cookie_snapshot.reset();
  put_accounts({no_cookies, toutiao_without_cookies});

  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"nope", "u1"})), "The Zhihu account was not found.");
  EXPECT_EQ(error_of(quick_validate_toutiao_account(state_, events_, {"nope", "u1"})), "The Toutiao account was not found.");
  EXPECT_EQ(error_of(quick_validate_baijiahao_account(state_, events_, {"nope", "u1"})), "The Baijiahao account was not found.");
  // The platform check comes before the cookie check.
  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"toutiao-1", "u1"})), "账号 作者 toutiao-1 不是知乎账号。");
  EXPECT_EQ(error_of(quick_validate_baijiahao_account(state_, events_, {"zhihu-1", "u1"})), "账号 作者 zhihu-1 不是百家号账号。");
  EXPECT_EQ(error_of(quick_validate_toutiao_account(state_, events_, {"zhihu-1", "u1"})), "账号 作者 zhihu-1 不是头条号账号。");
  // An unknown account or a wrong platform says nothing about the session, so no record is marked
  // and no event is sent.
  EXPECT_EQ(accounts(), (AccountList{no_cookies, toutiao_without_cookies}));
  EXPECT_TRUE(events_.events().empty());

  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"})),
            "本地没有可用的知乎 Cookie，请重新登录账号。");
  // Missing cookies do mean that the session is lost, so this refusal marks the account expired
  // although nothing was sent.
  EXPECT_EQ(accounts()[0], marked(no_cookies, "expired", "本地没有可用的知乎 Cookie，请重新登录账号。"));
  EXPECT_TRUE(server_.requests().empty());

  // This comes last because the list can no longer be read once its lock is poisoned.
  testing::poison(state_->accounts);
  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"})), "Failed to read the account store.");
}

TEST_F(AccountsQuickValidation, BlankCookieNamesFailTheLookupWithoutARequest) {
  ConnectedAccount account = account_of("zhihu-1", "zhihu");
  // The list has an entry, so testing it for emptiness before the blank names are dropped would
  // let the check go on.
  account.native_cookies = {StoredCookie{" ", "x", std::nullopt, std::nullopt, false, false}};
  put_accounts({account});
  // Blank names are dropped, so the cookie list is empty: no request either way.
  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"})),
            "本地没有可用的知乎 Cookie，请重新登录账号。");
  EXPECT_TRUE(server_.requests().empty());
}

// With no cookie list the snapshot text is split into cookies, which then get the platform's
// domain, the path / and the secure flag. After the passed check they are stored as the account's
// cookie list.
TEST_F(AccountsQuickValidation, SnapshotOnlyAccountIsCheckedWithItsParsedCookies) {
  ConnectedAccount account = account_of("toutiao-1", "toutiao");
  account.native_cookies.clear();
  account.cookie_snapshot = "sessionid=abc; ttwid=1";
  put_accounts({account});
  // The media object is there, which is enough to pass as signed in. Its name is empty, so the
  // stored name and avatar are kept and not blanked.
  server_.on("mp.toutiao.com", "/profile_v4/index", FakeResponse::html(toutiao_page("{\"screen_name\":\"\"}")));

  auto checked = quick_validate_toutiao_account(state_, events_, {"toutiao-1", "u1"});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->native_cookies,
            (std::vector<StoredCookie>{{"sessionid", "abc", ".toutiao.com", "/", true, false},
                                       {"ttwid", "1", ".toutiao.com", "/", true, false}}));
  EXPECT_EQ(checked->display_name, "作者 toutiao-1");  // the page named nobody
  EXPECT_EQ(checked->avatar_url, "https://old.example/avatar.png");
  EXPECT_EQ(checked->status_message, "头条号状态校验通过，可继续发布。");
  EXPECT_EQ(checked->login_url, "https://mp.toutiao.com/profile_v4/graphic/publish");
  EXPECT_EQ(server_.requests_to("mp.toutiao.com", "/profile_v4/index")[0].header("Cookie"), "sessionid=abc; ttwid=1");
}

// A profile page with null media together with a publish page that shows a QR sign-in text is
// taken as a refused session.
TEST_F(AccountsQuickValidation, ToutiaoRefusedSessionExpiresTheAccount) {
  put_accounts({account_of("toutiao-1", "toutiao")});
  server_.on("mp.toutiao.com", "/profile_v4/index", FakeResponse::html(toutiao_page("null")));
  server_.on("mp.toutiao.com", "/profile_v4/graphic/publish", FakeResponse::html("<html>扫码登录</html>"));
  EXPECT_EQ(error_of(quick_validate_toutiao_account(state_, events_, {"toutiao-1", "u1"})), "头条号登录态已失效，请重新登录账号。");
  EXPECT_EQ(accounts()[0].status, "expired");
  // The time of the last check moves on a passed check; a refused one leaves it at the old value.
  EXPECT_EQ(accounts()[0].last_checked_at, 1'600'000'000u);
}

// A publish result may change the status while the check waits for the platform: a check that
// reaches no verdict must keep that status, not the one it read before its request.
TEST_F(AccountsQuickValidation, PassingFailureKeepsTheStatusStoredAtTheMomentOfTheMark) {
  put_accounts({account_of("zhihu-1", "zhihu")});
  // The handler runs while the check is waiting for its answer, and it takes the accounts lock. A
  // check that held this lock during its request would block the handler that has to answer it.
  auto flip_status = [this](const fakes::RecordedRequest&) {
    auto guard = state_->accounts.lock("test");
    (**guard)[0].status = "expired";
    (**guard)[0].status_message = "发布任务报告登录失效";
    return FakeResponse::with_status(500);
  };
  server_.on("www.zhihu.com", kZhihuApi, fakes::Handler(flip_status));
  server_.on("zhuanlan.zhihu.com", "/write", FakeResponse::with_status(500));

  ASSERT_FALSE(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"}));
  // The account was connected when the check began. The status written in the meantime survives,
  // while the message is replaced by that of the failed check.
  EXPECT_EQ(accounts()[0].status, "expired");
  EXPECT_EQ(accounts()[0].status_message, "知乎状态校验失败，请稍后重试。");
}

// The list is emptied from inside the request, so the record is gone when the result comes to be
// stored. The check must look it up again at that moment and may not put the removed account back.
TEST_F(AccountsQuickValidation, AccountRemovedDuringTheLookup) {
  put_accounts({account_of("zhihu-1", "zhihu")});
  auto remove = [this](const fakes::RecordedRequest&) {
    auto guard = state_->accounts.lock("test");
    (*guard)->clear();
    return FakeResponse::json(R"({"name":"张三"})");
  };
  server_.on("www.zhihu.com", kZhihuApi, fakes::Handler(remove));
  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"})), "The Zhihu account no longer exists.");
  // Putting accounts into the list does not write the file, so a file here could have come just
  // from the check.
  EXPECT_FALSE(fs::exists(accounts_file()));
  EXPECT_TRUE(events_.events().empty());

  // In the second half the platform refuses the session. The caller then gets the login error and
  // not the one about the missing account, and there is again nothing to mark, save or announce.
  put_accounts({account_of("zhihu-1", "zhihu")});
  auto remove_and_refuse = [this](const fakes::RecordedRequest&) {
    auto guard = state_->accounts.lock("test");
    (*guard)->clear();
    return FakeResponse::with_status(401);
  };
  server_.on("www.zhihu.com", kZhihuApi, fakes::Handler(remove_and_refuse));
  server_.on("zhuanlan.zhihu.com", "/write", FakeResponse::with_status(401));
  EXPECT_EQ(error_of(quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"})), "知乎登录态已失效，请重新登录账号。");
  EXPECT_FALSE(fs::exists(accounts_file()));
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(AccountsQuickValidation, WriteFailureAfterASuccessfulCheck) {
  put_accounts({account_of("zhihu-1", "zhihu")});
  server_.on("www.zhihu.com", kZhihuApi, FakeResponse::json(R"({"name":"张三"})"));
  // A directory with something in it now stands where the accounts file should go, so the file
  // cannot be put there and the save fails.
  fs::create_directories(accounts_file() / "blocker");
  auto checked = quick_validate_zhihu_account(state_, events_, {"zhihu-1", "u1"});
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("Failed to persist the account store: ")) << checked.error();
  EXPECT_EQ(accounts()[0].status_message, "知乎状态校验通过，可继续使用。");  // kept in memory
  // The event follows a completed save, so none is sent here although the list in memory has
  // changed.
  EXPECT_TRUE(events_.events().empty());
}

// Starts with an account whose profile request succeeds, so that the editor page decides the
// outcome unless a test replaces the profile answer.
class AccountsBaijiahaoValidation : public AccountsQuickValidation {
 protected:
  void SetUp() override {
    put_accounts({account_of("baijiahao-1", "baijiahao")});
    set_user("u1");
    server_.on("mbd.baidu.com", "/webpage",
               FakeResponse::json(R"({"errno":0,"data":{"user":{"displayname":"百家作者","avatar":"https://pic.example/b.jpg"}}})"));
  }
};

TEST_F(AccountsBaijiahaoValidation, ReadyEditorConnectsTheAccount) {
  // The element id bjhNewsCover in the page is what marks the editor as ready.
  server_.on("baijiahao.baidu.com", kEditorPath, FakeResponse::html("<div id=\"bjhNewsCover\"></div>"));
  ConnectedAccount before = accounts()[0];
  // Starting from verification_required shows that a passed check lifts an earlier block.
  before.status = "verification_required";
  put_accounts({before});

  auto checked = quick_validate_baijiahao_account(state_, events_, {"baijiahao-1", "u1"});
  ASSERT_TRUE(checked) << checked.error();
  ConnectedAccount expected = before;
  expected.status = "connected";
  expected.status_message = "百家号资料接口和发文页校验通过，可继续发布。";
  expected.login_url = "https://baijiahao.baidu.com/builder/rc/edit?type=news";
  expected.display_name = "百家作者";
  expected.avatar_url = "https://pic.example/b.jpg";
  // Gaps are filled and given values are kept: bdstoken gets the domain .baidu.com and the path /,
  // while the BDUSS domain stays baidu.com without a leading dot.
  expected.native_cookies = {StoredCookie{"BDUSS", "bd", "baidu.com", "/", true, true},
                             StoredCookie{"bdstoken", "tok", ".baidu.com", "/", false, false}};
  expected.cookie_snapshot = "BDUSS=bd; bdstoken=tok";
  expected.cookie_names = {"BDUSS", "bdstoken"};
  expected.last_checked_at = kNow;
  expected.updated_at = kNow;
  EXPECT_EQ(*checked, expected);
  EXPECT_EQ(stored_file(), AccountList{expected});
  expect_one_update_event_with(expected);
  EXPECT_EQ(server_.requests_to("baijiahao.baidu.com", kEditorPath)[0].header("Cookie"), "BDUSS=bd; bdstoken=tok");

  // The refresh command runs the check again and answers with a sentence made from the display
  // name and status after it.
  auto answer = refresh_baijiahao_account_status(state_, events_, "baijiahao-1");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "百家号账号 百家作者 当前状态：connected。");
}

// Four editor answers lead to three kinds of result. A demand for verification and a lost session
// each set a status of their own. A page that is not recognised keeps the status, and its error
// names the address where the request ended up.
TEST_F(AccountsBaijiahaoValidation, EditorOutcomesBecomeStatuses) {
  const std::string verification =
      "百家号账号当前需要人工验证后才可发文。请先登录该账号，在百家号后台按页面提示完成账号验证，再回到 Marvento 重新发布。";
  struct Case {
    const char* name;
    FakeResponse editor;
    const char* status_after;  // nullptr: unchanged
    std::string message_after;
    std::string error;
  } cases[] = {
      {"verification", FakeResponse::html("<p>需要验证通过才可发文</p>"), "verification_required", verification, verification},
      {"sign-in redirect", FakeResponse::redirect("https://passport.baidu.com/v2/?login"), "expired",
       "百家号登录态已失效，发文页已不可用，请重新登录账号。", "百家号登录态已失效，发文页已不可用，请重新登录账号。"},
      {"forbidden", FakeResponse::with_status(403), "expired", "百家号登录态已失效，发文页已不可用，请重新登录账号。",
       "百家号登录态已失效，发文页已不可用，请重新登录账号。"},
      {"unrecognised", FakeResponse::redirect("https://baijiahao.baidu.com/builder/rc/home"), nullptr,
       "百家号发文页校验失败，请稍后重试。",
       "百家号发文页校验失败，请稍后重试：未能确认百家号发文页已就绪，当前页面为 "
       "https://baijiahao.baidu.com/builder/rc/home"},
  };
  // Redirects are followed, so the addresses they lead to need answers as well.
  server_.on("passport.baidu.com", "/v2/", FakeResponse::html("<p>账号密码登录</p>"));
  server_.on("baijiahao.baidu.com", "/builder/rc/home", FakeResponse::html("<p>维护中</p>"));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    const ConnectedAccount before = account_of("baijiahao-1", "baijiahao");
    // The record is put back in each round, since the round before has marked it.
    put_accounts({before});
    server_.on("baijiahao.baidu.com", kEditorPath, c.editor);

    auto checked = quick_validate_baijiahao_account(state_, events_, {"baijiahao-1", "u1"});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
    // Where the table has a null pointer, the status from before the check is expected, so the
    // message and the update time are the sole changes.
    const ConnectedAccount expected = marked(before, c.status_after ? c.status_after : before.status, c.message_after);
    EXPECT_EQ(accounts(), AccountList{expected});
    expect_one_update_event_with(expected);
  }
  // The refresh command answers with the same text and leaves the same mark.
  server_.on("baijiahao.baidu.com", kEditorPath, FakeResponse::html("<p>请先完成验证后再发文</p>"));
  EXPECT_EQ(error_of(refresh_connected_account_status(state_, events_, "baijiahao-1")), verification);
  EXPECT_EQ(accounts()[0].status, "verification_required");
}

// A profile that fails ends the check, and the editor is not asked. An errno other than 0 in a 200
// answer means a lost session, as in the first case, while a 502 gives no verdict.
TEST_F(AccountsBaijiahaoValidation, ProfileFailuresStopBeforeTheEditor) {
  struct Case {
    const char* name;
    FakeResponse profile;
    // The value connected in the second case is the status the account already had, not one that
    // the failed check has set.
    const char* status_after;
    std::string message_after;
    std::string error;
  } cases[] = {
      {"errno", FakeResponse::json(R"({"errno":1,"errmsg":"未登录"})"), "expired", "百家号登录态已失效，请重新登录账号。",
       "百家号登录态已失效，请重新登录账号。"},
      {"server error", FakeResponse::with_status(502), "connected", "百家号状态校验失败，请稍后重试。",
       "百家号状态校验失败，请稍后重试：Failed to fetch the Baijiahao profile: HTTP 502 Bad Gateway"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_accounts({account_of("baijiahao-1", "baijiahao")});
    server_.on("mbd.baidu.com", "/webpage", c.profile);
    EXPECT_EQ(error_of(quick_validate_baijiahao_account(state_, events_, {"baijiahao-1", "u1"})), c.error);
    EXPECT_EQ(accounts()[0], marked(account_of("baijiahao-1", "baijiahao"), c.status_after, c.message_after));
  }
  // Requests add up over the rounds, so this one look after the loop covers both cases.
  EXPECT_TRUE(server_.requests_to("baijiahao.baidu.com", kEditorPath).empty());
}

// The commands test the signed-in user first, then access to the account, then the platform. An
// unknown id and another user's account get the same text, so the answer does not tell whether
// such an account exists.
TEST_F(AccountsQuickValidation, RefreshCommandsCheckAccessAndPlatform) {
  ConnectedAccount weibo = account_of("weibo-1", "weibo");
  put_accounts({account_of("zhihu-1", "zhihu"), account_of("toutiao-1", "toutiao"), account_of("zhihu-2", "zhihu", "u2"),
                weibo});
  server_.on("mp.toutiao.com", "/profile_v4/index", FakeResponse::html(toutiao_page("{\"name\":\"头条作者\"}")));

  // No user has been set yet, so even an account that exists is refused.
  EXPECT_EQ(error_of(refresh_connected_account_status(state_, events_, "zhihu-1")), "请先登录 Marvento 账号，再管理媒体账号。");
  EXPECT_EQ(error_of(refresh_baijiahao_account_status(state_, events_, "zhihu-1")), "请先登录 Marvento 账号，再管理媒体账号。");
  set_user("u1");
  EXPECT_EQ(error_of(refresh_connected_account_status(state_, events_, "nope")), "当前用户无权访问该媒体账号。");
  EXPECT_EQ(error_of(refresh_connected_account_status(state_, events_, "zhihu-2")), "当前用户无权访问该媒体账号。");
  EXPECT_EQ(error_of(refresh_baijiahao_account_status(state_, events_, "zhihu-2")), "当前用户无权访问该媒体账号。");
  // The weibo account belongs to the active user and passes the access test; it is the platform
  // that has no check.
  EXPECT_EQ(error_of(refresh_connected_account_status(state_, events_, "weibo-1")), "当前平台暂不支持登录态校验。");
  EXPECT_EQ(error_of(refresh_baijiahao_account_status(state_, events_, "zhihu-1")), "账号 作者 zhihu-1 不是百家号账号。");
  // The refusals above must leave no trace: no request was sent and no event went out.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events_.events().empty());

  auto answer = refresh_connected_account_status(state_, events_, "toutiao-1");
  ASSERT_TRUE(answer) << answer.error();
  // The name comes from the page just fetched, so the answer is built from the updated record and
  // not from the one read before the check.
  EXPECT_EQ(*answer, "头条号账号 头条作者 当前状态：connected。");
  EXPECT_EQ(events_.names(), std::vector<std::string>{"accounts-updated"});
}

}  // namespace
}  // namespace marvento
