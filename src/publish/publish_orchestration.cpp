/*
 * Splits one publish request into a request per platform and runs the platform starters one after
 * another. The account ids are checked and sorted first, so a bad id ends the request before a job
 * starts. What is left to do sits in one shared Remaining: each starter's callback records its
 * outcome there and then starts the next platform. After the last one the collected messages and
 * failures become a single answer for the caller's callback.
 */
#include <algorithm>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "models/platform.hpp"
#include "publish/publish_starters.hpp"

namespace marvento {

namespace {

using Starter = void (*)(Shell&, EventSink&, const AppState&, PublishContentPayload, const FetchImages&, StarterDone);

// The platform requests still to start, in order, the messages of those that started and the
// errors of those that did not.
struct Remaining {
  // Filled before the first start and not grown afterwards, because start_next holds references
  // into it while a starter is being called.
  std::vector<std::pair<Starter, PublishContentPayload>> requests;
  // Moved on before its starter is called, so a callback already sees the following request.
  std::size_t next = 0;
  std::vector<std::string> messages;
  std::vector<std::string> failures;
};

// Jobs that started are running whatever the other platforms did: the answer says so, beside
// every platform's failure, so that the user neither misses one nor publishes the others again.
Result<std::string> answer_of(Remaining& remaining) {
  // The request list is never empty, and each starter adds one message or one failure, so no
  // messages means there is a first failure to take. Only that one is returned.
  if (remaining.messages.empty()) return fail(std::move(remaining.failures.front()));
  auto parts = std::move(remaining.messages);
  for (auto& failure : remaining.failures) parts.push_back(std::move(failure));
  return fmt::format("{}", fmt::join(parts, " "));
}

// The callback refers to `app` and `events` by pointer, so both must outlive the last starter's
// answer. A starter that answers before it returns nests the next call inside its own.
void start_next(Shell& app, EventSink& events, const AppState& state, std::shared_ptr<Remaining> remaining,
                FetchImages fetch, StarterDone done) {
  if (remaining->next == remaining->requests.size()) {
    done(answer_of(*remaining));
    return;
  }
  auto& [starter, request] = remaining->requests[remaining->next++];
  Shell* shell = &app;
  EventSink* sink = &events;
  starter(app, events, state, std::move(request), fetch,
          [shell, sink, state, remaining, fetch, done = std::move(done)](Result<std::string> message) mutable {
            if (message) {
              remaining->messages.push_back(std::move(*message));
            } else {
              // A failure is only noted; the next platform still starts.
              remaining->failures.push_back(std::move(message).error());
            }
            start_next(*shell, *sink, state, remaining, std::move(fetch), std::move(done));
          });
}

}  // namespace

void start_publish_content_to_connected_accounts(Shell& app, EventSink& events, const AppState& state,
                                                 const PublishContentPayload& payload, const FetchImages& fetch,
                                                 StarterDone done) {
  const auto user_id = current_active_user_id(state);
  if (!user_id) return done(fail(user_id.error()));
  if (!*user_id) return done(fail(std::string(kSignInRequiredMessage)));

  std::vector<std::string> baijiahao;
  std::vector<std::string> toutiao;
  std::vector<std::string> zhihu;
  {
    // The lock ends with this block, before the starters run, since select_accounts takes the same
    // lock.
    auto accounts = state->accounts.lock(lock_failure::kAccountsRead);
    if (!accounts) return done(fail(accounts.error()));
    std::unordered_set<std::string> taken;
    for (const auto& raw : payload.account_ids) {
      std::string id = trim(raw);
      if (id.empty() || !taken.insert(id).second) continue;
      const auto found = std::find_if((*accounts)->begin(), (*accounts)->end(), [&](const ConnectedAccount& account) {
        return account.id == id && account.user_id && *account.user_id == **user_id;
      });
      if (found == (*accounts)->end()) return done(fail(fmt::format("未找到当前用户可访问的账号 {}。", id)));
      const auto* platform = find_platform(found->platform_key);
      if (platform == nullptr) return done(fail(fmt::format("账号 {} 所属平台暂不支持发布。", found->display_name)));
      switch (platform->key) {
        case PlatformKey::Baijiahao: baijiahao.push_back(std::move(id)); break;
        case PlatformKey::Toutiao: toutiao.push_back(std::move(id)); break;
        case PlatformKey::Zhihu: zhihu.push_back(std::move(id)); break;
      }
    }
  }
  if (baijiahao.empty() && toutiao.empty() && zhihu.empty()) return done(fail("至少要勾选一个可发布账号。"));

  const std::pair<std::vector<std::string>*, Starter> order[] = {
      {&baijiahao, start_publish_content_to_baijiahao},
      {&toutiao, start_publish_content_to_toutiao},
      {&zhihu, start_publish_content_to_zhihu},
  };
  auto remaining = std::make_shared<Remaining>();
  // Ids z1, b1, z2 with two Zhihu accounts and one Baijiahao account give two requests: Baijiahao
  // with b1, then Zhihu with z1 and z2.
  for (const auto& [ids, starter] : order) {
    if (ids->empty()) continue;
    PublishContentPayload platform_request = payload;
    platform_request.account_ids = std::move(*ids);
    remaining->requests.emplace_back(starter, std::move(platform_request));
  }
  start_next(app, events, state, std::move(remaining), fetch, std::move(done));
}

// The callback writes into a local variable, so this form needs every starter to answer before the
// call returns.
Result<std::string> publish_content_to_connected_accounts(Shell& app, EventSink& events, const AppState& state,
                                                          const PublishContentPayload& payload) {
  Result<std::string> result = fail("");
  start_publish_content_to_connected_accounts(app, events, state, payload, fetch_images_here(),
                                              [&result](Result<std::string> answer) { result = std::move(answer); });
  return result;
}

}  // namespace marvento
