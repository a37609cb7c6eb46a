#pragma once

// Whether a Baijiahao account can open the article editor: the back office may send a
// lapsed session to the sign-in page or hold the account for a manual verification even
// when the profile lookup still answers.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/baijiahao_profile.hpp"
#include "models/account.hpp"

namespace marvento {

struct BaijiahaoEditorAccessSnapshot {
  std::string final_url;  // where the editor request ended after its redirects

  bool operator==(const BaijiahaoEditorAccessSnapshot&) const = default;
};

using BaijiahaoEditorAccessResult = std::expected<BaijiahaoEditorAccessSnapshot, BaijiahaoProfileCheckError>;

inline constexpr std::string_view kBaijiahaoManualVerificationMessage =
    "百家号账号当前需要人工验证后才可发文。请先登录该账号，在百家号后台按页面提示完成账号验证，再回到 Marvento 重新发布。";

BaijiahaoEditorAccessResult fetch_baijiahao_editor_access_snapshot(const std::vector<StoredCookie>& cookies);

// True when `text` holds one of the back office's "verify before posting" texts.
bool is_baijiahao_manual_verification_required(std::string_view text);

}  // namespace marvento
