// marvento-script-tool <script-name>: reads the builder's arguments as one JSON object on
// standard input (camelCase keys: accountId, logId, title, htmlContent, coverImages, mode,
// assets, category, tags, coverLayout) and prints the script that the program would inject.
// Absent keys are empty, except mode ("publish") and coverLayout ("single").

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "models/json_forms.hpp"
#include "scripts/scripts.hpp"

namespace {

using marvento::json::Value;

// A missing key and an explicit null both give `fallback`, but an empty string counts as present:
// {"mode":""} yields "" and not "publish". Any other type throws, which main turns into exit code
// 2.
std::string text_member(const Value& args, const char* key, const char* fallback = "") {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a string");
  return it->get<std::string>();
}

// Returns a reference either into `args` or to the static empty array, so `args` must outlive the
// result. The static exists because a reference to a local array would dangle.
const Value& array_member(const Value& args, const char* key) {
  static const Value empty = Value::array();
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return empty;
  if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be an array");
  return *it;
}

// The first entry that cannot be read throws, so a partial list is never returned.
std::vector<marvento::PublishBinaryAsset> covers(const Value& args) {
  std::vector<marvento::PublishBinaryAsset> out;
  for (const auto& item : array_member(args, "coverImages")) {
    auto cover = marvento::read_json_value<marvento::PublishBinaryAsset>(item);
    if (!cover) throw std::runtime_error("coverImages: " + cover.error());
    out.push_back(*cover);
  }
  return out;
}

std::vector<marvento::PublishAsset> assets(const Value& args) {
  std::vector<marvento::PublishAsset> out;
  for (const auto& item : array_member(args, "assets")) {
    if (!item.is_object()) throw std::runtime_error("assets: every entry must be an object");
    // The values are positional, so their order must match the members of PublishAsset. Missing
    // members become empty: {"name":"a.png"} gives an asset with only its name filled.
    out.push_back({text_member(item, "originalUrl"), text_member(item, "name"),
                   text_member(item, "mimeType"), text_member(item, "bytesBase64")});
  }
  return out;
}

std::vector<std::string> tags(const Value& args) {
  std::vector<std::string> out;
  for (const auto& item : array_member(args, "tags")) {
    // A null entry is rejected here, whereas null for the whole "tags" member means no tags.
    if (!item.is_string()) throw std::runtime_error("tags: every entry must be a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Picks the builder by script name. The three scripts without a config return before `args` is
// read, so wrongly typed members go unnoticed for them. For other names the shared text members
// are read first, so an unknown name combined with {"title":5} reports the title and not the name.
std::string build(const std::string& name, const Value& args) {
  namespace s = marvento::scripts;
  if (name == "zhihu-login") return s::build_zhihu_login_script();
  if (name == "toutiao-login") return s::build_toutiao_login_script();
  if (name == "baijiahao-monitor") return s::build_baijiahao_login_script();
  s::PublishScriptConfig config;
  config.account_id = text_member(args, "accountId");
  config.log_id = text_member(args, "logId");
  config.title = text_member(args, "title");
  config.html_content = text_member(args, "htmlContent");
  config.mode = text_member(args, "mode", "publish");
  if (name == "zhihu-publish") {
    config.cover_images = covers(args);
    return s::build_zhihu_publish_script(std::move(config));
  }
  // Read only after zhihu-publish has returned, so that script ignores "category", "coverLayout",
  // "assets" and "tags" even when they have the wrong type.
  const auto category = text_member(args, "category");
  const auto layout = text_member(args, "coverLayout", "single");
  if (name == "toutiao-publish" || name == "baijiahao-publish") {
    config.cover_images = covers(args);
    // Braced initializers are evaluated left to right, so a bad "assets" entry is reported before
    // a bad "tags" entry.
    config.extras = s::PublishScriptExtras{assets(args), category, tags(args), layout};
    return name == "toutiao-publish" ? s::build_toutiao_publish_script(std::move(config))
                                     : s::build_baijiahao_publish_script(std::move(config));
  }
  throw std::runtime_error("unknown script \"" + name + "\"");
}

}  // namespace

// Exit code 0 means the script was handed to standard output; wrong usage, unreadable input and a
// failed build all give 2 with a message on standard error.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: marvento-script-tool <zhihu-login|toutiao-login|baijiahao-monitor|"
                 "zhihu-publish|toutiao-publish|baijiahao-publish> < arguments.json\n");
    return 2;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  Value args = Value::object();
  // Blank input leaves `args` as the empty object, so every member takes its default and the login
  // scripts need no input.
  if (input.find_first_not_of(" \t\r\n") != std::string::npos) {
    auto parsed = marvento::json::parse(input);
    if (!parsed) {
      std::fprintf(stderr, "marvento-script-tool: %s\n", parsed.error().c_str());
      return 2;
    }
    if (!parsed->is_object()) {
      std::fprintf(stderr, "marvento-script-tool: the arguments must be one JSON object\n");
      return 2;
    }
    args = std::move(*parsed);
  }
  try {
    // The whole script is built before anything is written, so a failed build leaves standard
    // output empty. Writing by size adds no newline and keeps any NUL bytes.
    const std::string script = build(argv[1], args);
    std::fwrite(script.data(), 1, script.size(), stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "marvento-script-tool: %s\n", error.what());
    return 2;
  }
  return 0;
}
