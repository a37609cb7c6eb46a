#pragma once

// Whether a page may be trusted as it commits. A plain-http page on a loopback address is
// served by whatever process listens there, and any local user can bind such an address while
// the local web service is down; such a page is trusted only when that listener is ours.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/result.hpp"

namespace marvento {

// The owners of the listening TCP sockets that would take a connection to `address` (an IPv4
// or IPv6 address in text form) on `port`, read from tables in the format of /proc/net/tcp and
// /proc/net/tcp6. Sockets bound to that very address win over wildcard ones, as the kernel
// picks them; an empty list means nothing listens there.
std::vector<uid_t> loopback_listener_owners(std::string_view tcp4_table, std::string_view tcp6_table,
                                            std::string_view address, int port);

// Fails with the text shown in the window when `url` is plain http on a loopback host whose
// listener is missing or belongs to another user; every other address passes. Reads the
// system's socket tables; never blocks.
Result<void> check_page_commit(std::string_view url);

}  // namespace marvento
