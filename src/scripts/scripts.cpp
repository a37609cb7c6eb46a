/*
 * Builds the JavaScript that runs in the platform windows by replacing tokens in script templates.
 * Sign-in scripts get shared code parts and the platform's hosts; publish scripts get shared code
 * parts and a configuration written as JSON. The order of replacement matters throughout: code
 * goes in first and values last, so that text from an article is not searched for code tokens. The
 * Base64 and MD5 helpers prepare cover images for the configuration, and the strict decoder also
 * decides which Zhihu covers are kept.
 */
#include "scripts/scripts.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "models/platform_hosts.hpp"
#include "core/env_switches.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "models/json_forms.hpp"
#include "models/platform.hpp"
#include "scripts/script_texts.hpp"

namespace marvento::scripts {

namespace {

// The value 0 to 63 of a character of the standard Base64 alphabet, or -1 for any other, "="
// included; padding is the caller's business.
int base64_digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string md5_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // The buffer has room for the longest digest; length tells how much MD5 filled, 16 bytes, which
  // give 32 characters.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, in lower case: the byte 0x3F becomes "3f".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

json::Value cover_entry_value(const ZhihuCoverEntry& entry) {
  return json::Value{{"name", entry.name},
                     {"mimeType", entry.mime_type},
                     {"bytesBase64", entry.bytes_base64},
                     {"imageHash", entry.image_hash}};
}

json::Value strings_value(const std::vector<std::string>& texts) {
  json::Value out = json::Value::array();
  for (const auto& text : texts) out.push_back(text);
  return out;
}

// The switches are read at every build, so each window gets them as they are when it opens.
void read_switches(PublishScriptConfig& config, PlatformKey platform) {
  const PlatformSwitches& switches = descriptor(platform).switches;
  // An unset switch means that the window is not kept open.
  config.keep_window_open = env_flag_value(switches.keep_publish_window_open).value_or(false);
  // Deliberately the strict reading: "on" does not disable autorun.
  config.autorun = !env_flag_strict(switches.disable_autorun);
}

std::string fill_template(std::string_view text, std::string_view token, const json::Value& config) {
  // Compact JSON is written straight into the script, where it stands as a literal with its own
  // quotes and escapes.
  return replace_all(text, token, json::write_compact(config));
}

// The shared parts go in before the configuration, so a token inside the article stays text.
std::string fill_publish_template(std::string_view text, std::string_view token, const json::Value& config) {
  // Built once, on first use, since its parts are constants. DOMPurify goes into the markup part
  // here, before that part enters a template.
  static const std::string markup = replace_all(k_article_markup_js, kDomPurifyToken, k_dompurify_js);
  std::string out = replace_all(text, kArticleMarkupToken, markup);
  out = replace_all(out, kPlatformPageToken, k_platform_page_js);
  return fill_template(out, token, config);
}

// The hosts a sign-in script judges pages by, all from the platform table.
struct SignInHosts {
  std::vector<std::string_view> allowed;
  std::string_view success;
  std::string_view sign_in;  // empty when the script has no use for it
};

// The whole line on which a template names a code part: two blanks, the token, a semicolon and a
// line break. A token indented or ended differently is not matched, so the templates must keep
// this exact form.
std::string token_line(std::string_view token) { return "  " + std::string(token) + ";\n"; }

// The code parts go in before any value, so that nothing written in later can be taken for a token.
std::string assemble_sign_in_script(std::string_view text, PlatformKey platform, const SignInHosts& hosts) {
  // The flow part goes in before the core part is looked for, so a core token line inside the flow
  // would be filled as well.
  std::string out = replace_all(text, token_line(kSignInFlowToken), k_sign_in_flow_js);
  out = replace_all(out, token_line(kSignInCoreToken), k_sign_in_core_js);
  out = replace_all(out, kPlatformTagToken, "__MARVENTO_" + std::string(descriptor(platform).tag) + "_");
  json::Value allowed = json::Value::array();
  for (const auto host : hosts.allowed) allowed.push_back(std::string(host));
  // Hosts are written as JSON, the list as an array and single hosts as quoted strings, so the
  // template's tokens stand without quotes.
  out = replace_all(out, kAllowedHostsToken, json::write_compact(allowed));
  out = replace_all(out, kSuccessHostToken, json::write_compact(json::Value(std::string(hosts.success))));
  if (!hosts.sign_in.empty()) {
    out = replace_all(out, kSignInHostToken, json::write_compact(json::Value(std::string(hosts.sign_in))));
  }
  return out;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  // Four characters for every three bytes begun: 4 bytes give 4 * ((4 + 2) / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator, and
  // returns the length without it.
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

// Accepts only the canonical spelling: full groups of four, no white space, padding only at the
// very end and unused bits zero. Empty text decodes to an empty string, which is not the same as a
// failure.
std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int digits[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      // Padding may stand only in the last two places of the last group. An "=" anywhere else goes
      // on to base64_digit and is refused there.
      if (c == '=' && last && k >= 2) {
        ++padding;
        digits[k] = 0;
        continue;
      }
      // A data character after "=" is as wrong as a character outside the alphabet.
      if (padding > 0) return std::nullopt;
      digits[k] = base64_digit(c);
      if (digits[k] < 0) return std::nullopt;
    }
    // Four 6-bit digits make 24 bits, or three bytes. "TWE=" has the digits 19, 22, 4 and a
    // padding 0, which make 0x4D6100: the bytes "Ma" and an unused zero byte.
    const std::uint32_t group = (static_cast<std::uint32_t>(digits[0]) << 18) |
                                (static_cast<std::uint32_t>(digits[1]) << 12) |
                                (static_cast<std::uint32_t>(digits[2]) << 6) |
                                static_cast<std::uint32_t>(digits[3]);
    out += static_cast<char>((group >> 16) & 0xFF);
    if (padding == 2) {
      // With two "=" only the top byte is data: "TQ==" gives 0x4D0000 and passes as "M", while
      // "TR==" gives 0x4D1000 and is refused.
      if ((group & 0xFFFF) != 0) return std::nullopt;  // bits that carry no data must be zero
      continue;
    }
    out += static_cast<char>((group >> 8) & 0xFF);
    if (padding == 1) {
      if ((group & 0xFF) != 0) return std::nullopt;
      continue;
    }
    out += static_cast<char>(group & 0xFF);
  }
  return out;
}

std::vector<ZhihuCoverEntry> zhihu_cover_entries(const std::vector<PublishBinaryAsset>& covers) {
  std::vector<ZhihuCoverEntry> entries;
  for (const auto& cover : covers) {
    // White space around the text is ignored for decoding only; the entry carries the text as it
    // came. The hash is taken over the decoded image bytes, not over the Base64 text.
    auto bytes = decode_base64_strict(trim_view(cover.bytes_base64));
    if (!bytes) continue;  // an image that does not decode is dropped; the automation expects fewer
    entries.push_back({cover.name, cover.mime_type, cover.bytes_base64, md5_hex(*bytes)});
  }
  return entries;
}

json::Value to_json_value(const MonitorScriptConfig& config) {
  json::Value out = json::Value::object();
  // The key is present even without an account, with null as its value.
  out["accountId"] = config.account_id ? json::Value(*config.account_id) : json::Value(nullptr);
  out["mode"] = config.mode;
  return out;
}

// The keys written here are the ones the publish templates read, so a renamed key must change on
// both sides.
json::Value to_json_value(const PublishScriptConfig& config) {
  json::Value out = json::Value::object();
  out["accountId"] = config.account_id;
  out["logId"] = config.log_id;
  out["title"] = config.title;
  out["htmlContent"] = config.html_content;
  out["mode"] = config.mode;
  out["debug"] = false;
  out["keepWindowOpen"] = config.keep_window_open;
  out["autorun"] = config.autorun;
  // The variant tells the two cover forms apart: Zhihu entries carry an image hash, the other
  // platforms' covers are written by the shared model form.
  if (const auto* zhihu = std::get_if<std::vector<ZhihuCoverEntry>>(&config.cover_images)) {
    json::Value covers = json::Value::array();
    for (const auto& entry : *zhihu) covers.push_back(cover_entry_value(entry));
    out["coverImages"] = std::move(covers);
  } else {
    out["coverImages"] = marvento::to_json_value(std::get<std::vector<PublishBinaryAsset>>(config.cover_images));
  }
  // Without extras these keys are absent, not null.
  if (config.extras) {
    out["assets"] = marvento::to_json_value(config.extras->assets);
    out["category"] = config.extras->category;
    out["tags"] = strings_value(config.extras->tags);
    out["coverLayout"] = config.extras->cover_layout;
  }
  return out;
}

std::string build_zhihu_login_script() {
  namespace hosts = platform_hosts;
  // The empty last host means that no sign-in host is filled in.
  return assemble_sign_in_script(k_zhihu_login_js, PlatformKey::Zhihu,
                                 {{hosts::kZhihuDomain}, hosts::kZhihuColumnSite, {}});
}

std::string build_toutiao_login_script() {
  namespace hosts = platform_hosts;
  return assemble_sign_in_script(
      k_toutiao_login_js, PlatformKey::Toutiao,
      {{hosts::kToutiaoCreatorHost, hosts::kToutiaoDomain, hosts::kToutiaoSignOnHost}, hosts::kToutiaoCreatorHost, {}});
}

std::string build_baijiahao_login_script() {
  namespace hosts = platform_hosts;
  const std::string text = assemble_sign_in_script(
      k_baijiahao_monitor_js, PlatformKey::Baijiahao,
      {{hosts::kBaijiahaoHost, hosts::kBaiduPassportHost, hosts::kBaiduDomain}, hosts::kBaijiahaoHost,
       hosts::kBaiduPassportHost});
  // The Baijiahao sign-in uses the monitor template, so it also needs a monitor configuration,
  // here one with default values. It goes in after the code parts and hosts.
  return fill_template(text, kMonitorConfigToken, to_json_value(MonitorScriptConfig{}));
}

std::string build_zhihu_publish_script(PublishScriptConfig config) {
  // The new entries are complete before they replace the list that covers points into; the pointer
  // must not be used after the assignment.
  if (const auto* covers = std::get_if<std::vector<PublishBinaryAsset>>(&config.cover_images))
    config.cover_images = zhihu_cover_entries(*covers);
  // Keeps assets, category, tags and cover layout out of the Zhihu configuration, even when the
  // caller filled them.
  config.extras.reset();
  read_switches(config, PlatformKey::Zhihu);
  return fill_publish_template(k_zhihu_publish_js, kZhihuPublishConfigToken, to_json_value(config));
}

std::string build_toutiao_publish_script(PublishScriptConfig config) {
  // Overwrites whatever keep_window_open and autorun the caller set: the platform's environment
  // switches decide.
  read_switches(config, PlatformKey::Toutiao);
  return fill_publish_template(k_toutiao_publish_js, kToutiaoPublishConfigToken, to_json_value(config));
}

std::string build_baijiahao_publish_script(PublishScriptConfig config) {
  read_switches(config, PlatformKey::Baijiahao);
  return fill_publish_template(k_baijiahao_publish_js, kBaijiahaoPublishConfigToken, to_json_value(config));
}

}  // namespace marvento::scripts
