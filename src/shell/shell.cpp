/*
 * Delivers IPC answers through a send callback, at once or later, and holds small helpers for
 * store names and address checks. In a LaterAnswer, finish and send_to may come in either order:
 * the first leaves its part in the shared state, the second sends.
 */
#include "shell/shell.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace marvento {

std::string data_store_dir_name(const DataStoreId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  name.reserve(id.size() * 2);
  // High digit first, two per byte: 0x0a gives "0a".
  for (std::uint8_t byte : id) {
    name.push_back(kDigits[byte >> 4]);
    name.push_back(kDigits[byte & 0x0f]);
  }
  return name;
}

struct LaterAnswer::Shared {
  std::mutex mutex;
  std::optional<Result<std::string>> answer;
  Send send;
  bool sent = false;
  std::vector<std::shared_ptr<const void>> kept;

  // Runs when the last holder lets go: a waiting send then gets a failure instead of silence.
  ~Shared() {
    if (!sent && send) send(fail(std::string(kAnswerDroppedText)));
  }
};

LaterAnswer::LaterAnswer() : shared_(std::make_shared<Shared>()) {}

void LaterAnswer::finish(Result<std::string> answer) const {
  // Both outlive the lock, so the callback and the destructors of kept objects run unlocked and
  // may use this answer again without deadlock.
  Send send;
  std::vector<std::shared_ptr<const void>> released;
  {
    std::lock_guard lock(shared_->mutex);
    // The first answer wins; later ones are dropped.
    if (shared_->answer) return;
    shared_->answer = answer;
    released.swap(shared_->kept);
    if (!shared_->send) return;
    shared_->sent = true;
    send = shared_->send;
  }
  send(std::move(answer));
}

void LaterAnswer::keep(std::shared_ptr<const void> borrowed) const {
  std::lock_guard lock(shared_->mutex);
  // Once answered, nothing more is held.
  if (!shared_->answer) shared_->kept.push_back(std::move(borrowed));
}

void LaterAnswer::send_to(Send send) const {
  std::optional<Result<std::string>> ready;
  {
    std::lock_guard lock(shared_->mutex);
    // Only the first callback is taken.
    if (shared_->sent || shared_->send) return;
    if (!shared_->answer) {
      shared_->send = std::move(send);
      return;
    }
    shared_->sent = true;
    ready = shared_->answer;
  }
  send(std::move(*ready));
}

bool LaterAnswer::finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->answer.has_value();
}

void send_answer(IpcAnswer answer, LaterAnswer::Send send) {
  if (auto* now = std::get_if<Result<std::string>>(&answer)) {
    send(std::move(*now));
    return;
  }
  std::get<LaterAnswer>(answer).send_to(std::move(send));
}

std::string acl_refusal_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

bool opener_scheme_allowed(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = ascii::to_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return scheme == "mailto" || scheme == "tel";
}

}  // namespace marvento
