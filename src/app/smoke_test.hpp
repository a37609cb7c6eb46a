#pragma once

#include "core/result.hpp"
#include "models/publish.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// A developer's end-to-end check of Baijiahao publishing: with MARVENTO_SMOKE_TEST on, a
// thread waits 3 s, starts one Baijiahao publish built from the MARVENTO_SMOKE_TEST_*
// variables and prints how the start went. Off: nothing happens. `app` must outlive the thread.
void maybe_start_baijiahao_smoke_test(Shell& app, const AppState& state);

// The smoke test's request: the chosen account, operation, title, category, body and the
// cover file read and Base64-encoded.
Result<PublishContentPayload> build_baijiahao_smoke_test_payload(Shell& app, const AppState& state);

// What the smoke-test thread does after its wait; it prints one line.
void run_baijiahao_smoke_test(Shell& app, const AppState& state);

}  // namespace marvento
