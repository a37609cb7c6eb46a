/*
 * These tests check a publishing smoke test that is driven by environment variables: how it builds
 * its request, what it prints for each outcome and how its switch starts it. The fixture clears
 * the variables and supplies a default cover image, and single tests then override one setting at
 * a time. Direct runs are judged by their captured output and the log entries they create. The
 * delayed start runs on a fake clock, so its three seconds pass only when the test advances them.
 */
#include "app/smoke_test.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/publish_fixture.hpp"

namespace marvento {
namespace {

using testing::ScopedEnv;

class SmokeTest : public testing::PublishFixture {
 protected:
  // Without a cover setting, the request takes its image from the resource directory, so the file
  // must exist before a default request can be built.
  SmokeTest() {
    std::filesystem::create_directories(*fake_.resource_dir() / "icons");
    std::ofstream(*fake_.resource_dir() / "icons" / "128x128.png", std::ios::binary) << "\x89PNG-bytes";
  }
  void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // What one run prints: standard output, then standard error.
  std::pair<std::string, std::string> run_once() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both streams are captured around the call, so a test can also show that nothing went to the
    // other one.
    run_baijiahao_smoke_test(fake_, state_);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {out, ::testing::internal::GetCapturedStderr()};
  }

  // These members hold the variables unset for the length of each test, so settings in the
  // developer's own shell cannot change the defaults.
  ScopedEnv account_{"MARVENTO_SMOKE_TEST_ACCOUNT_ID", std::nullopt};
  ScopedEnv mode_{"MARVENTO_SMOKE_TEST_MODE", std::nullopt};
  ScopedEnv title_{"MARVENTO_SMOKE_TEST_TITLE", std::nullopt};
  ScopedEnv category_{"MARVENTO_SMOKE_TEST_CATEGORY", std::nullopt};
  ScopedEnv html_{"MARVENTO_SMOKE_TEST_HTML", std::nullopt};
  ScopedEnv cover_{"MARVENTO_SMOKE_TEST_COVER", std::nullopt};
  ScopedEnv switch_{"MARVENTO_SMOKE_TEST", std::nullopt};
};

TEST_F(SmokeTest, TheDefaultRequestDraftsToTheFirstConnectedBaijiahaoAccount) {
  auto expired = add_account("baijiahao-old", "baijiahao", "u9");
  auto list = accounts();
  // The older account comes first but is marked expired, so picking simply the first one would
  // give the wrong id.
  list.back().status = "expired";
  put_accounts(list);
  add_account("baijiahao-2", "baijiahao", "u2");

  auto request = build_baijiahao_smoke_test_payload(fake_, state_);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->account_ids, std::vector<std::string>{"baijiahao-2"});
  EXPECT_EQ(request->mode, "draft");
  EXPECT_EQ(request->title, "人工智能正在重塑普通人的工作节奏");
  EXPECT_EQ(request->category, "科技");
  EXPECT_EQ(request->cover_layout, "single");
  EXPECT_TRUE(request->tags.empty());
  EXPECT_FALSE(request->publish_request_id);
  EXPECT_EQ(request->html_content.substr(0, 3), "<p>");
  EXPECT_EQ(request->cover_images,
            (std::vector<PublishBinaryAsset>{{"128x128.png", "image/png", "iVBORy1ieXRlcw=="}}));

  // The mode is trimmed and lower-cased, and the account id is trimmed. An empty title counts as a
  // given value and does not bring back the default.
  ScopedEnv mode("MARVENTO_SMOKE_TEST_MODE", " Publish ");
  ScopedEnv account("MARVENTO_SMOKE_TEST_ACCOUNT_ID", " someone-else ");
  ScopedEnv title("MARVENTO_SMOKE_TEST_TITLE", "");
  request = build_baijiahao_smoke_test_payload(fake_, state_);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->mode, "publish");
  EXPECT_EQ(request->account_ids, std::vector<std::string>{"someone-else"});  // passed on untested
  EXPECT_EQ(request->title, "");
}

TEST_F(SmokeTest, CoverTypesFollowTheExtension) {
  add_account("baijiahao-1", "baijiahao");
  // The extension is matched without regard to case, and a missing or unknown one falls back to
  // PNG. The contents are the same "abc" each time, so the bytes play no part in the choice.
  struct Case {
    const char* file;
    const char* mime;
  } cases[] = {{"cover.JPG", "image/jpeg"}, {"c.jpeg", "image/jpeg"}, {"c.gif", "image/gif"},
               {"c.WebP", "image/webp"},   {"cover", "image/png"},     {"c.bmp", "image/png"}};
  for (const auto& c : cases) {
    const auto path = temp_ / c.file;
    write_file(path, "abc");
    // The override lasts for one pass of the loop, so every case sees its own path.
    ScopedEnv cover("MARVENTO_SMOKE_TEST_COVER", path.string());
    auto request = build_baijiahao_smoke_test_payload(fake_, state_);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->cover_images[0].mime_type, c.mime) << c.file;
    EXPECT_EQ(request->cover_images[0].name, c.file);
    EXPECT_EQ(request->cover_images[0].bytes_base64, "YWJj");
  }
}

TEST_F(SmokeTest, EachOutcomePrintsItsLine) {
  // No account to publish to.
  auto printed = run_once();
  EXPECT_EQ(printed.first, "");
  EXPECT_EQ(printed.second,
            "[Marvento/BJH][smoke:init-error] No connected Baijiahao account is available for the smoke test.\n");

  add_account("baijiahao-1", "baijiahao");
  {
    ScopedEnv mode("MARVENTO_SMOKE_TEST_MODE", "delete");
    EXPECT_EQ(run_once().second, "[Marvento/BJH][smoke:init-error] 动作类型无效，只支持 publish 或 draft。\n");
  }
  {
    const auto missing = temp_ / "missing.png";
    ScopedEnv cover("MARVENTO_SMOKE_TEST_COVER", missing.string());
    EXPECT_EQ(run_once().second, "[Marvento/BJH][smoke:init-error] Failed to read the smoke test cover image " +
                                     missing.string() + ": No such file or directory\n");
  }

  // Nobody signed in to the user interface yet.
  set_user(std::nullopt);
  // The label changes from init-error to start-error here because the request could be built and
  // only starting it was refused; no log entry may be left behind.
  EXPECT_EQ(run_once().second, "[Marvento/BJH][smoke:start-error] 请先登录 Marvento 账号，再管理媒体账号。\n");
  EXPECT_TRUE(entries().empty());

  set_user("u1");
  printed = run_once();
  EXPECT_EQ(printed.first, "[Marvento/BJH][smoke:started] 已启动 1 个百家号草稿同步任务。\n");
  EXPECT_EQ(printed.second, "");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].article_title, "人工智能正在重塑普通人的工作节奏");
  EXPECT_EQ(windows_with("baijiahao-publish-").size(), 1u);
}

TEST_F(SmokeTest, TheSwitchStartsOneRunThreeSecondsLater) {
  add_account("baijiahao-1", "baijiahao");
  // Near misses must not switch the test on. "Yes" fails because of its capital letter, while "
  // yes " below works because outer spaces are trimmed.
  for (const char* off : {"on", "Yes", "2"}) {
    ScopedEnv on("MARVENTO_SMOKE_TEST", off);
    maybe_start_baijiahao_smoke_test(fake_, state_);
  }
  // No thread is waiting on the clock, so none of these values has scheduled a run.
  EXPECT_EQ(clock_->sleepers(), 0u);

  ScopedEnv on("MARVENTO_SMOKE_TEST", " yes ");
  maybe_start_baijiahao_smoke_test(fake_, state_);
  // The start happens on another thread, so the test waits until that thread sleeps on the fake
  // clock; advancing earlier could pass before the wait had begun.
  wait_for_watchdogs(1);  // the smoke test's own wait
  EXPECT_TRUE(entries().empty());
  ::testing::internal::CaptureStdout();
  // The capture is already on at this point, because the run prints its line while the clock is
  // being advanced.
  clock_->advance_and_settle(std::chrono::seconds(3));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Marvento/BJH][smoke:started] 已启动 1 个百家号草稿同步任务。\n");
  EXPECT_EQ(clock_->running_threads(), 1u);  // the job's watchdog
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].account_id, "baijiahao-1");
}

}  // namespace
}  // namespace marvento
