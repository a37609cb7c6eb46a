/*
 * Turns the compiled-in JSON configuration into the context the window shell starts with. Parsing,
 * field reading, the window rule, the URL checks and the permission table follow one another, and
 * the first failure ends the build with a message, so a returned context has passed them all. The
 * version parser is a helper that can also be called alone.
 */
#include "app/app_context.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/url.hpp"

namespace marvento {

namespace {

// Both are web addresses: schemes libcurl does not speak are refused.
Result<void> check_url(std::string_view text, std::string_view what) {
  if (!url::parse(text, {.any_scheme = false})) return fail(fmt::format("the {} \"{}\" is not a URL", what, text));
  return {};
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  int* parts[] = {&version.major, &version.minor, &version.patch};
  std::string_view rest = text;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto end = i < 2 ? rest.find('.') : rest.size();
    if (end == std::string_view::npos) return fail(fmt::format("invalid version \"{}\"", text));
    const std::string_view digits = rest.substr(0, end);
    // Leading zeros are not allowed in a semantic version.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
      return fail(fmt::format("invalid version \"{}\"", text));
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *parts[i]);
    // from_chars stops at the first character that does not fit, so the pointer must reach the
    // end; a number too large for int sets ec.
    if (ec != std::errc() || ptr != digits.data() + digits.size())
      return fail(fmt::format("invalid version \"{}\"", text));
    rest = i < 2 ? rest.substr(end + 1) : std::string_view();
  }
  return version;
}

Result<AppContext> build_app_context(const EmbeddedTable& assets) {
  // Exceptions are turned off for the parse; broken text comes back as a discarded value.
  const auto app = nlohmann::json::parse(config_text::app, nullptr, false);
  if (app.is_discarded() || !app.is_object()) return fail("the application configuration is not JSON");

  AppContext context;
  try {
    context.package.product_name = app.at("productName").get<std::string>();
    context.package.version = MARVENTO_TRY(parse_semantic_version(app.at("version").get<std::string>()));
    const auto& package = app.at("package");
    context.package.name = package.at("name").get<std::string>();
    context.package.description = package.at("description").get<std::string>();
    context.package.authors = package.at("authors").get<std::vector<std::string>>();
    context.dev_url = app.at("build").at("devUrl").get<std::string>();
    context.icons = app.at("icons").get<std::vector<std::string>>();
    for (const auto& window : app.at("windows")) {
      WindowConfig config;
      config.label = window.at("label").get<std::string>();
      config.url = window.at("url").get<std::string>();
      config.title = window.at("title").get<std::string>();
      config.width = window.at("width").get<int>();
      config.height = window.at("height").get<int>();
      // Only visible and focus have defaults; a missing value for another key throws and is caught
      // below.
      config.visible = window.value("visible", true);
      config.focus = window.value("focus", true);
      context.windows.push_back(std::move(config));
    }
  } catch (const nlohmann::json::exception& error) {
    return fail(fmt::format("the application configuration is invalid: {}", error.what()));
  }
  if (context.windows.size() != 1 || context.windows.front().label != "main")
    return fail("the application configuration must list exactly the main window");
  MARVENTO_TRY_VOID(check_url(context.dev_url, "development server address"));
  MARVENTO_TRY_VOID(check_url(config_text::service_origin, "service origin"));

  context.capabilities = MARVENTO_TRY(CapabilityTable::resolve(
      {config_text::capabilities_local_pages, config_text::capabilities_main_window,
       config_text::capabilities_zhihu_pages, config_text::capabilities_toutiao_pages,
       config_text::capabilities_baijiahao_pages},
      config_text::permissions));
  // Only the address is kept, so the table must outlive the context.
  context.assets = &assets;
  return context;
}

}  // namespace marvento
