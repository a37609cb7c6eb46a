#pragma once

#include <webkit/webkit.h>

// WebKit settings that keep the idle program light without changing what its pages do.
namespace marvento::web_tuning {

// Process-wide: once, before the first web view exists.
void tune_context(WebKitWebContext* context);

// Every web view the shell creates, before it loads anything.
void tune_view(WebKitWebView* view);

}  // namespace marvento::web_tuning
