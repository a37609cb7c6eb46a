/*
 * Publishes one sample article to a Baijiahao account without anyone using the window, when an
 * environment switch asks for it. maybe_start_baijiahao_smoke_test returns at once and leaves the
 * work to a detached thread, which waits three seconds, builds a request from environment values
 * and defaults, and hands it to the publisher. The outcome goes to standard output or standard
 * error as a tagged line; the caller learns nothing of it.
 */
#include "app/smoke_test.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>

#include <fmt/format.h>

#include "app/setup.hpp"
#include "core/ascii.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "core/env_switches.hpp"
#include "core/file_read.hpp"
#include "core/text.hpp"
#include "models/platform.hpp"
#include "publish/publish_starters.hpp"
#include "publish/value_sets.hpp"
#include "scripts/scripts.hpp"

namespace marvento {

namespace {

constexpr std::string_view kDefaultCover = "icons/128x128.png";

constexpr std::string_view kSampleArticle =
    "<p>过去一年里，人工智能工具正从少数技术圈子的实验品，快速走进普通人的日常办公。写周报、整理会议纪要、"
    "翻译邮件、检查表格公式，这些原本需要反复切换软件、耗费大量零碎时间的工作，如今只要几句清楚的描述就能得到"
    "一份可用的初稿。越来越多的职场人开始意识到，真正拉开差距的不再是会不会用某个软件，而是能不能把问题说清楚，"
    "并判断结果是否可靠。</p>"
    "<p>人工智能带来的变化，首先体现在对零散、机械、重复步骤的压缩上。过去需要一下午完成的资料汇总，现在可能"
    "半小时就能理出框架；过去要逐条核对的格式问题，现在可以交给工具先过一遍。但压缩的只是步骤，而不是责任。"
    "最终采用哪个方案、向谁汇报、承担什么后果，依然要由人来决定。工具越顺手，人越需要保留判断和复核的习惯。</p>"
    "<p>效率的提升也不意味着可以忽视平台规则。标题的长度、正文的篇幅、封面图片的尺寸、分类是否准确、是否需要"
    "声明内容由人工智能辅助创作，这些要求看似琐碎，却直接决定一篇文章能否顺利发布。成熟的自动化流程不是盲目地"
    "点击按钮，而是理解规则、识别页面状态、妥善处理错误提示，并留下清晰的日志，让每一次发布都有据可查。</p>";

// Goes by the name alone, not the contents: "cover.JPG" yields ".JPG", loses its dot, is lowered
// to "jpg" and gives image/jpeg. PNG shares the fallback with unknown and missing extensions.
std::string mime_type_for(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = ascii::to_lower(extension);
  if (extension == "gif") return "image/gif";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "webp") return "image/webp";
  return "image/png";
}

// The file's bytes, or the system's text for why they cannot be read.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  // The result carries the error number of a failed read, so closing the descriptor first cannot
  // overwrite the reason.
  auto bytes = read_to_end(fd);
  ::close(fd);
  if (!bytes) return fail(std::strerror(bytes.error()));
  return std::move(*bytes);
}

// Without a resource directory the path stays relative and is looked up from the working
// directory.
std::filesystem::path default_cover_path(Shell& app) {
  if (auto resources = app.resource_dir()) return *resources / kDefaultCover;
  return std::filesystem::path(kDefaultCover);
}

}  // namespace

Result<PublishContentPayload> build_baijiahao_smoke_test_payload(Shell& app, const AppState& state) {
  std::optional<std::string> chosen;
  // A blank id counts as unset. An id given here is used as it is, without looking whether the
  // list below holds it or has it connected.
  if (auto value = env_text_value(kSmokeTestAccountId)) {
    std::string trimmed = trim(*value);
    if (!trimmed.empty()) chosen = std::move(trimmed);
  }
  std::optional<std::string> first_connected;
  {
    const std::string_view key = descriptor(PlatformKey::Baijiahao).key_text;
    // The enclosing block releases the account list before the cover is read and encoded. The list
    // is locked even when an id was chosen above, so a failed lock fails the payload in either
    // case.
    auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsReadForSmokeTest));
    for (const auto& account : *accounts) {
      if (account.platform_key == key && account.status == account_status::kConnected) {
        first_connected = account.id;
        break;
      }
    }
  }
  if (!chosen) chosen = first_connected;
  if (!chosen) return fail("No connected Baijiahao account is available for the smoke test.");

  // An unset mode means a draft. The default title below is picked by the normalized operation, so
  // a mode that does not normalize fails before any title is chosen.
  const std::string operation =
      MARVENTO_TRY(normalize_publish_operation(env_text_value(kSmokeTestMode).value_or("draft")));
  const std::string default_title = operation == publish_operation::kDraft ? "人工智能正在重塑普通人的工作节奏"
                                                                           : "人工智能如何改变普通人的工作节奏";

  const std::filesystem::path cover =
      env_text_value(kSmokeTestCover).transform([](std::string value) { return std::filesystem::path(value); })
          .value_or(default_cover_path(app));
  auto bytes = read_whole_file(cover);
  if (!bytes) return fail(fmt::format("Failed to read the smoke test cover image {}: {}", cover.string(), bytes.error()));
  // The last part of the path is sent as the image's file name, so it has to be a real one:
  // "pics/" has none, and "pics/.." ends in a directory reference.
  if (!cover.has_filename() || cover.filename() == "." || cover.filename() == "..")
    return fail(fmt::format("Invalid smoke test cover image path: {}", cover.string()));

  PublishContentPayload request;
  request.account_ids = {*chosen};
  request.title = env_text_value(kSmokeTestTitle).value_or(default_title);
  request.html_content = env_text_value(kSmokeTestHtml).value_or(std::string(kSampleArticle));
  request.mode = operation;
  request.category = env_text_value(kSmokeTestCategory).value_or("科技");
  request.cover_layout = std::string(cover_layout::kSingle);
  // The image travels inside the request as base64 text, beside its name and the type taken from
  // its extension.
  request.cover_images = {
      PublishBinaryAsset{cover.filename().string(), mime_type_for(cover), scripts::encode_base64(*bytes)}};
  return request;
}

void run_baijiahao_smoke_test(Shell& app, const AppState& state) {
  const std::string tag(descriptor(PlatformKey::Baijiahao).console_tag);
  auto request = build_baijiahao_smoke_test_payload(app, state);
  if (!request) {
    std::fprintf(stderr, "%s[smoke:init-error] %s\n", tag.c_str(), request.error().c_str());
    std::fflush(stderr);
    return;
  }
  ShellEventSink events(app);
  // Success here means the publisher accepted the request and answered a text, which is printed
  // after the started tag; later progress goes through the events.
  auto started = publish_content_to_baijiahao_impl(app, events, state, std::move(*request));
  if (started) {
    std::fprintf(stdout, "%s[smoke:started] %s\n", tag.c_str(), started->c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "%s[smoke:start-error] %s\n", tag.c_str(), started.error().c_str());
    std::fflush(stderr);
  }
}

void maybe_start_baijiahao_smoke_test(Shell& app, const AppState& state) {
  if (!env_flag_strict(kSmokeTest)) return;
  // The thread keeps its own copy of the state, since the setup hook moves its own away soon after
  // this returns. The shell is held by reference and must still exist when the thread wakes.
  spawn_detached([&app, state] {
    sleep_for(std::chrono::seconds(3));
    run_baijiahao_smoke_test(app, state);
  });
}

}  // namespace marvento
