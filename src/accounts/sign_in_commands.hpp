#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

// start_platform_login, start_baijiahao_login, the sign-in scripts' callbacks
// (validate_zhihu_login_status, validate_toutiao_login_status, capture_toutiao_login,
// capture_baijiahao_login) and report_baijiahao_account_status.
void register_sign_in_commands(CommandTable& table);

}  // namespace marvento
