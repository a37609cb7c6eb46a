/*
 * Starts publish jobs against a fake desktop and checks what they leave behind: the window and its
 * options, the cookies in its data store, the configuration inside the injected script, the
 * pending session and the watchdog thread. The small start helpers of the fixture build one job
 * per platform, and the tests then look the window up by its label prefix. A start goes through
 * opening a blank window, setting cookies, storing the session and navigating to the editor, and
 * the failure test breaks these steps one at a time to show what stays. The script's configuration
 * is read back as ordered JSON, so the order of its keys can be checked as well as its values.
 */
#include "publish/publish_jobs.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/identifiers.hpp"
#include "fakes/captured_log.hpp"
#include "support/publish_fixture.hpp"

namespace marvento {
namespace {

using testing::ScopedEnv;

// The configuration written into a publish script: the object literal on the template's
// second line.
nlohmann::ordered_json script_config(const std::string& script) {
  // The search relies on accountId being the first key of the literal, which holds as long as the
  // keys are written in sorted order. A script without it gives a JSON null, so a caller's
  // is_object check fails instead of a parse throwing.
  const auto start = script.find("{\"accountId\"");
  if (start == std::string::npos) return nullptr;
  auto end = script.find('\n', start);
  // The literal has to sit on one line, because the text is cut at the next newline, or runs to
  // the end of the script when there is none. The loop below then strips the closing semicolon,
  // spaces and a carriage return, which are not JSON.
  std::string text = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // either.
  return nlohmann::ordered_json::parse(text, nullptr, false);
}

// Keys of every object, at every level, stand in ascending byte order.
bool keys_sorted(const nlohmann::ordered_json& value) {
  // This works because ordered_json keeps the keys in the order they had in the text; plain
  // nlohmann::json would sort them itself and the check could not fail.
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      // The comparison is strict, so an equal neighbour also fails. The first flag is needed
      // because an empty first key is not greater than the empty initial value of previous.
      if (!first && !(previous < key)) return false;
      previous = key;
      first = false;
      if (!keys_sorted(member)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (!keys_sorted(element)) return false;
  }
  return true;
}

WebCookie web_cookie(std::string name, std::string value, std::string domain, std::string path) {
  WebCookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  cookie.path = std::move(path);
  return cookie;
}

class PublishJobs : public testing::PublishFixture {
 protected:
  // The entry takes its user, account and platform from the account, so the job and its log entry
  // agree. The default id sync-1-1 is the one the tests expect in the configuration and the
  // session.
  SyncLogEntry entry_for(const ConnectedAccount& account, std::string id = "sync-1-1") {
    return testing::make_entry(std::move(id), account.id, account.user_id, "processing", testing::kPublishNow,
                               account.platform_key);
  }
  // The index ends up as the last part of the window label. Tests that start several jobs for one
  // account pass different values, since the account part and the clock part of their labels can
  // be the same.
  Result<void> start_zhihu(const ConnectedAccount& account, std::size_t index = 0, std::string operation = "publish",
                           std::vector<PublishBinaryAsset> covers = {}) {
    return start_zhihu_publish_job(fake_, state_,
                                   PublishJob{.account = account, .entry = entry_for(account), .title = "标题",
                                              .html = "<p>正文</p>", .covers = std::move(covers),
                                              .operation = std::move(operation), .index = index});
  }
  // Draft is fixed here while the Baijiahao helper uses publish, so between them the window titles
  // show both words.
  Result<void> start_toutiao(const ConnectedAccount& account, std::size_t index = 0) {
    return start_toutiao_publish_job(fake_, state_,
                                     PublishJob{.account = account, .entry = entry_for(account), .title = "标题",
                                                .html = "<p>正文</p>", .category = "科技", .tags = {"a", "b"},
                                                .operation = "draft", .cover_layout = "single", .index = index});
  }
  Result<void> start_baijiahao(const ConnectedAccount& account, std::size_t index = 0) {
    return start_baijiahao_publish_job(fake_, state_,
                                       PublishJob{.account = account, .entry = entry_for(account), .title = "标题",
                                                  .html = "<p>正文</p>", .category = "科技", .operation = "publish",
                                                  .cover_layout = "single", .index = index});
  }
};

TEST_F(PublishJobs, ZhihuJobOpensTheAccountsStoreWithItsCookiesAndScript) {
  // The long id with a hyphen matters for the label check below, where the hyphen has to
  // disappear.
  const auto account = add_account("zhihu-1700000000123456", "zhihu");
  const auto store = platform_data_store_identifier("zhihu", account.id);
  // The store is the sign-in window's: an old Zhihu cookie there gives way, others stay.
  fake_.put_store_cookie(store, web_cookie("z_c0", "stale", ".zhihu.com", "/"));
  // A cookie of an unrelated domain, to show that the job clears by domain and does not empty the
  // store.
  fake_.put_store_cookie(store, web_cookie("keep", "1", ".example.org", "/"));
  const std::vector<PublishBinaryAsset> covers = {{"c.png", "image/png", "aGVsbG8="}};

  ASSERT_TRUE(start_zhihu(account, 2, "draft", covers));

  const auto labels = windows_with("zhihu-publish-");
  ASSERT_EQ(labels.size(), 1u);
  const std::string label = labels[0];
  // The label is the prefix, the clock in milliseconds, the account id reduced to letters and
  // digits, and the index: zhihu-1700000000123456 with index 2 ends in zhihu1700000000123456-2.
  EXPECT_EQ(label, fmt::format("zhihu-publish-{}-zhihu1700000000123456-2", testing::kPublishNow * 1000));
  // The copy is a snapshot of the window at this moment, so it would not show later page loads or
  // scripts.
  const auto window = *fake_.window(label);
  EXPECT_EQ(window.options.title, "Zhihu Draft 作者 zhihu-1700000000123456");
  EXPECT_EQ(window.options.width, 1280);
  EXPECT_EQ(window.options.height, 900);
  EXPECT_TRUE(window.options.visible);
  EXPECT_FALSE(window.options.centered);  // only sign-in windows are placed
  EXPECT_EQ(window.options.data_store, store);
  // The window opens on a blank page first, so that the cookies are in the store before the editor
  // is requested.
  EXPECT_EQ(window.navigations, (std::vector<std::string>{"about:blank", "https://zhuanlan.zhihu.com/write"}));
  EXPECT_TRUE(std::filesystem::is_directory(account.profile_dir));

  std::vector<std::string> cookie_names;
  for (const auto& cookie : fake_.store_cookies(store)) cookie_names.push_back(cookie.name + "=" + cookie.value);
  // The stale z_c0 is gone and the account's own value stands in its place, while keep is
  // untouched.
  EXPECT_EQ(cookie_names, (std::vector<std::string>{"keep=1", "z_c0=secret"}));

  const auto config = script_config(window.options.init_script);
  // An assertion rather than an expectation, because the lookups by key below need an object. On
  // failure it prints the start of the script.
  ASSERT_TRUE(config.is_object()) << window.options.init_script.substr(0, 200);
  EXPECT_EQ(window.options.init_script.find("__MARVENTO_ZH_PUBLISH_CONFIG__"), std::string::npos);
  EXPECT_TRUE(keys_sorted(config));
  EXPECT_EQ(config["accountId"], account.id);
  EXPECT_EQ(config["logId"], "sync-1-1");
  EXPECT_EQ(config["mode"], "draft");
  EXPECT_EQ(config["htmlContent"], "<p>正文</p>");
  ASSERT_EQ(config["coverImages"].size(), 1u);
  EXPECT_EQ(config["coverImages"][0]["name"], "c.png");

  const auto pending = sessions();
  ASSERT_TRUE(pending.contains(label));
  // The session ties the window label to user, account, log entry and operation; draft here is the
  // same value the script got as its mode.
  EXPECT_EQ(pending.at(label), (PendingPublishSession{"u1", account.id, "sync-1-1", "draft"}));
  wait_for_watchdogs(1);
}

TEST_F(PublishJobs, ZhihuWindowRunsItsScriptAgainAfterEachFinishedLoad) {
  const auto account = add_account("zhihu-1", "zhihu");
  ASSERT_TRUE(start_zhihu(account));
  const std::string label = windows_with("zhihu-publish-")[0];
  const std::string script = fake_.window(label)->options.init_script;

  // A load that has merely started must not run the script; the three finished loads that follow
  // give three evaluations.
  fake_.fire_page_load(label, PageLoadKind::Started, "https://zhuanlan.zhihu.com/write");
  EXPECT_TRUE(fake_.window(label)->scripts.empty());
  for (int i = 0; i < 3; ++i) fake_.fire_page_load(label, PageLoadKind::Finished, "https://zhuanlan.zhihu.com/write");
  const auto evaluated = fake_.window(label)->scripts;
  ASSERT_EQ(evaluated.size(), 3u);
  // The evaluated text has to contain the init script, but may wrap it in more code.
  EXPECT_NE(evaluated[0].find(script), std::string::npos);

  testing::CapturedLog log;
  // Failing just the evaluate operation leaves the rest of the fake working. The failed injection
  // is logged as a warning and the session stays, so the job is not ended by it.
  fake_.set_fault([](std::string_view op, std::string_view) -> std::optional<std::string> {
    return op == "evaluate" ? std::optional<std::string>("view gone") : std::nullopt;
  });
  fake_.fire_page_load(label, PageLoadKind::Finished, "https://zhuanlan.zhihu.com/p/1");
  EXPECT_EQ(log.text(),
            "[warning] Failed to re-inject the Zhihu publish script after page load "
            "https://zhuanlan.zhihu.com/p/1: view gone\n");
  EXPECT_TRUE(sessions().contains(label));

  // The other platforms' windows have no page-load handler.
  ASSERT_TRUE(start_toutiao(add_account("toutiao-1", "toutiao")));
  ASSERT_TRUE(start_baijiahao(add_account("baijiahao-1", "baijiahao")));
  EXPECT_FALSE(fake_.window(windows_with("toutiao-publish-")[0])->options.on_page_load);
  EXPECT_FALSE(fake_.window(windows_with("baijiahao-publish-")[0])->options.on_page_load);
}

TEST_F(PublishJobs, VisibilitySwitchesDecideInTheirOrder) {
  // The general switch decides whenever it is set, and the platform switch counts when it is not:
  // "0" with "1" is hidden, "on" with "off" is shown. With both unset the window is visible, and
  // "ON" shows that case does not matter.
  struct Case {
    std::optional<std::string> general;
    std::optional<std::string> platform;
    bool visible;
  } cases[] = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, "no", false}, {"0", "1", false},
      {"on", "off", true},                {"ON", std::nullopt, true},  {std::nullopt, "yes", true},
  };
  std::size_t index = 0;
  const auto account = add_account("toutiao-1", "toutiao");
  for (const auto& c : cases) {
    // Both variables are scoped to one pass of the loop, so a case does not inherit the values of
    // the one before.
    ScopedEnv general("MARVENTO_SHOW_PUBLISH_WINDOW", c.general);
    ScopedEnv platform("MARVENTO_SHOW_TT_PUBLISH_WINDOW", c.platform);
    ASSERT_TRUE(start_toutiao(account, index));
    const auto labels = windows_with("toutiao-publish-");
    // Windows of earlier passes are still open, so the one just started is picked by its index
    // suffix. The indexes 0 to 5 have one digit and the hyphen is included, so the suffixes cannot
    // be confused.
    const auto label = *std::find_if(labels.begin(), labels.end(),
                                     [&](const std::string& l) { return l.ends_with("-" + std::to_string(index)); });
    const auto window = *fake_.window(label);
    EXPECT_EQ(window.options.visible, c.visible) << c.general.value_or("unset") << "/" << c.platform.value_or("unset");
    // Hidden or shown, the page lays out at the editor's size.
    EXPECT_EQ(window.options.width, 1280);
    EXPECT_EQ(window.options.height, 900);
    ++index;
  }
}

TEST_F(PublishJobs, EachPlatformClearsOnlyItsOwnCookiesAndOpensItsEditor) {
  const auto toutiao = add_account("toutiao-1", "toutiao");
  const auto baijiahao = add_account("baijiahao-1", "baijiahao");
  // Both stores get a cookie of both platforms, so each job has one to remove and one to leave.
  // The Baidu cookie sits on a subdomain, which has to be cleared along with the main domain.
  for (const auto& account : {toutiao, baijiahao}) {
    const auto store = platform_data_store_identifier(account.platform_key, account.id);
    fake_.put_store_cookie(store, web_cookie("old_tt", "x", ".toutiao.com", "/"));
    fake_.put_store_cookie(store, web_cookie("old_bd", "x", ".passport.baidu.com", "/"));
  }
  ASSERT_TRUE(start_toutiao(toutiao));
  ASSERT_TRUE(start_baijiahao(baijiahao));

  auto names_in = [&](const ConnectedAccount& account) {
    std::vector<std::string> names;
    for (const auto& cookie : fake_.store_cookies(platform_data_store_identifier(account.platform_key, account.id)))
      names.push_back(cookie.name);
    return names;
  };
  // The remaining foreign cookie comes first and the account's own cookie after it, since that one
  // is added by the job.
  EXPECT_EQ(names_in(toutiao), (std::vector<std::string>{"old_bd", "sessionid"}));
  EXPECT_EQ(names_in(baijiahao), (std::vector<std::string>{"old_tt", "BDUSS"}));

  const auto tt = *fake_.window(windows_with("toutiao-publish-")[0]);
  EXPECT_EQ(tt.options.title, "Toutiao Draft 作者 toutiao-1");
  EXPECT_EQ(tt.navigations.back(), "https://mp.toutiao.com/profile_v4/graphic/publish");
  const auto tt_config = script_config(tt.options.init_script);
  EXPECT_TRUE(keys_sorted(tt_config));
  EXPECT_EQ(tt_config["tags"], (nlohmann::ordered_json{"a", "b"}));
  EXPECT_EQ(tt_config["category"], "科技");
  EXPECT_EQ(tt_config["coverLayout"], "single");

  const auto bjh = *fake_.window(windows_with("baijiahao-publish-")[0]);
  EXPECT_EQ(bjh.options.title, "Baijiahao Publish 作者 baijiahao-1");
  EXPECT_EQ(bjh.navigations.back(), "https://baijiahao.baidu.com/builder/rc/edit?type=news");
  EXPECT_EQ(bjh.options.init_script.find("__MARVENTO_PUBLISH_CONFIG__"), std::string::npos);
  EXPECT_TRUE(keys_sorted(script_config(bjh.options.init_script)));
}

TEST_F(PublishJobs, JobsThatCannotStartLeaveWhatTheirStepSays) {
  // No cookies at all: nothing opens.
  auto bare = add_account("zhihu-bare", "zhihu");
  // Both sources of cookies are emptied; the job then fails before a window is opened.
  bare.native_cookies.clear();
  bare.cookie_snapshot.reset();
  EXPECT_EQ(start_zhihu(bare).error(), "账号 作者 zhihu-bare 没有可用的知乎 Cookie，请先重新登录。");
  EXPECT_TRUE(windows_with("zhihu-publish-").empty());

  const auto account = add_account("zhihu-1", "zhihu");
  std::string failing;
  // The fault captures failing by reference, so assigning another operation name below moves the
  // failure to another step without installing a new fault.
  fake_.set_fault([&](std::string_view op, std::string_view) -> std::optional<std::string> {
    if (op == failing) return "refused";
    return std::nullopt;
  });

  failing = "open";
  EXPECT_EQ(start_zhihu(account).error(), "Failed to open the Zhihu publish window: refused");
  EXPECT_TRUE(windows_with("zhihu-publish-").empty());

  // The cookie steps leave the window on its blank page, without session or watchdog.
  failing = "set_cookie";
  EXPECT_EQ(start_zhihu(account, 1).error(), "Failed to inject a platform cookie: refused");
  ASSERT_EQ(windows_with("zhihu-publish-").size(), 1u);
  EXPECT_EQ(fake_.window(windows_with("zhihu-publish-")[0])->url, "about:blank");
  EXPECT_TRUE(sessions().empty());
  // No running thread means that the watchdog is started after the cookie steps.
  EXPECT_EQ(clock_->running_threads(), 0u);

  // A refused navigation rolls the session back and closes the window; its watchdog finds nothing.
  failing = "navigate";
  EXPECT_EQ(start_zhihu(account, 2).error(), "Failed to load the Zhihu editor for 作者 zhihu-1: refused");
  EXPECT_TRUE(sessions().empty());
  ASSERT_EQ(fake_.closed_windows().size(), 1u);
  EXPECT_TRUE(fake_.closed_windows()[0].ends_with("-2"));
  // The watchdog was already running when the navigation was refused, so it has to be waited for.
  // The fault is then removed, so that nothing but the missing session keeps the watchdog from
  // acting.
  wait_for_watchdogs(1);
  fake_.set_fault(nullptr);
  put_entries({entry_for(account)});
  finish_watchdogs();
  // The entry is still processing: with the session rolled back, the watchdog has no job to mark
  // as ended.
  EXPECT_EQ(entries()[0].status, "processing");

  // A poisoned session map: the window with its cookies stays, nothing is stored.
  testing::poison(state_->pending_publish_sessions);
  EXPECT_EQ(start_zhihu(account, 3).error(), "Failed to store the publish session.");
  // Storing the session comes before the watchdog starts, so this failure leaves no thread behind.
  EXPECT_EQ(clock_->running_threads(), 0u);
}

TEST_F(PublishJobs, LabelFragmentFallsBackForIdsWithoutLettersOrDigits) {
  // Dropping everything but letters and digits from "-_-" leaves nothing, so the word account
  // takes its place and the label keeps all its parts.
  EXPECT_EQ(publish_window_label("toutiao-publish-", "-_-", 7),
            fmt::format("toutiao-publish-{}-account-7", testing::kPublishNow * 1000));
}

}  // namespace
}  // namespace marvento
