#include "models/platform.hpp"

namespace marvento {

std::optional<PlatformKey> parse_platform_key(std::string_view key) {
  if (key == "zhihu") return PlatformKey::Zhihu;
  if (key == "toutiao") return PlatformKey::Toutiao;
  if (key == "baijiahao") return PlatformKey::Baijiahao;
  return std::nullopt;
}

std::string_view platform_key_text(PlatformKey key) {
  switch (key) {
    case PlatformKey::Zhihu: return "zhihu";
    case PlatformKey::Toutiao: return "toutiao";
    case PlatformKey::Baijiahao: return "baijiahao";
  }
  return "";
}

std::string_view platform_name(PlatformKey key) {
  switch (key) {
    case PlatformKey::Zhihu: return "Zhihu";
    case PlatformKey::Toutiao: return "Toutiao";
    case PlatformKey::Baijiahao: return "Baijiahao";
  }
  return "";
}

std::string_view platform_tag(PlatformKey key) {
  switch (key) {
    case PlatformKey::Zhihu: return "ZH";
    case PlatformKey::Toutiao: return "TT";
    case PlatformKey::Baijiahao: return "BJH";
  }
  return "";
}

std::string_view platform_label(std::string_view platform_key) {
  if (auto key = parse_platform_key(platform_key)) {
    switch (*key) {
      case PlatformKey::Zhihu: return "知乎";
      case PlatformKey::Toutiao: return "头条号";
      case PlatformKey::Baijiahao: return "百家号";
    }
  }
  return "媒体平台";
}

std::string_view platform_account_code(std::string_view platform_key) {
  if (auto key = parse_platform_key(platform_key)) {
    switch (*key) {
      case PlatformKey::Zhihu: return "zh";
      case PlatformKey::Toutiao: return "tt";
      case PlatformKey::Baijiahao: return "bjh";
    }
  }
  return "media";
}

std::string_view operation_label(std::string_view operation) {
  return operation == publish_operation::kDraft ? "草稿同步" : "正式发布";
}

}  // namespace marvento
