#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "models/platform.hpp"
#include "publish/publish_starters.hpp"

namespace marvento {

Result<std::string> publish_content_to_connected_accounts(Shell& app, EventSink& events, const AppState& state,
                                                          const PublishContentPayload& payload) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));

  std::vector<std::string> baijiahao;
  std::vector<std::string> toutiao;
  std::vector<std::string> zhihu;
  {
    auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsRead));
    std::unordered_set<std::string> taken;
    for (const auto& raw : payload.account_ids) {
      std::string id = trim(raw);
      if (id.empty() || !taken.insert(id).second) continue;
      const auto found = std::find_if(accounts->begin(), accounts->end(), [&](const ConnectedAccount& account) {
        return account.id == id && account.user_id && *account.user_id == *user_id;
      });
      if (found == accounts->end()) return fail(fmt::format("未找到当前用户可访问的账号 {}。", id));
      const auto* platform = find_platform(found->platform_key);
      if (platform == nullptr) return fail(fmt::format("账号 {} 所属平台暂不支持发布。", found->display_name));
      switch (platform->key) {
        case PlatformKey::Baijiahao: baijiahao.push_back(std::move(id)); break;
        case PlatformKey::Toutiao: toutiao.push_back(std::move(id)); break;
        case PlatformKey::Zhihu: zhihu.push_back(std::move(id)); break;
      }
    }
  }
  if (baijiahao.empty() && toutiao.empty() && zhihu.empty()) return fail("至少要勾选一个可发布账号。");

  using Starter = Result<std::string> (*)(Shell&, EventSink&, const AppState&, PublishContentPayload);
  const std::pair<std::vector<std::string>*, Starter> order[] = {
      {&baijiahao, publish_content_to_baijiahao_impl},
      {&toutiao, publish_content_to_toutiao_impl},
      {&zhihu, publish_content_to_zhihu_impl},
  };
  std::vector<std::string> messages;
  for (const auto& [ids, starter] : order) {
    if (ids->empty()) continue;
    PublishContentPayload platform_request = payload;
    platform_request.account_ids = std::move(*ids);
    messages.push_back(MARVENTO_TRY(starter(app, events, state, std::move(platform_request))));
  }
  return fmt::format("{}", fmt::join(messages, " "));
}

}  // namespace marvento
