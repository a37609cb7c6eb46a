#include <errno.h>
#include <iconv.h>

#include <string>

#include "core/ascii.hpp"
#include "core/http.hpp"
#include "core/utf8.hpp"

namespace marvento::http {

namespace {

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The WHATWG labels that iconv spells otherwise or decodes more narrowly than browsers do.
std::string iconv_name_for(const std::string& label) {
  if (label == "gb2312" || label == "gbk" || label == "x-gbk" || label == "chinese" ||
      label == "csgb2312" || label == "iso-ir-58" || label == "csiso58gb231280" || label == "gb18030")
    return "GB18030";
  if (label == "big5" || label == "big5-hkscs" || label == "cn-big5" || label == "csbig5" || label == "x-x-big5")
    return "BIG5-HKSCS";
  if (label == "iso-8859-1" || label == "latin1" || label == "l1" || label == "ascii" ||
      label == "us-ascii" || label == "iso8859-1" || label == "cp1252" || label == "windows-1252")
    return "WINDOWS-1252";
  if (label == "utf-16" || label == "utf-16le") return "UTF-16LE";
  if (label == "shift_jis" || label == "sjis" || label == "x-sjis" || label == "ms_kanji") return "CP932";
  return label;
}

std::string decode_with_iconv(iconv_t cd, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (true) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = in_left == 0 ? iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                   : iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) {
      if (in_left == 0) {
        // Flush any shift state once more, then stop.
        dst = buffer;
        dst_left = sizeof buffer;
        iconv(cd, nullptr, nullptr, &dst, &dst_left);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        break;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a truncated sequence at the end): one byte becomes U+FFFD.
    out.append(utf8::kReplacement);
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (in_left == 0) break;
  }
  return out;
}

}  // namespace

std::string charset_of_content_type(std::string_view content_type) {
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const size_t next = rest.find(';');
    std::string_view param = trim_ascii(rest.substr(0, next));
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && ascii::to_lower(trim_ascii(param.substr(0, eq))) == "charset") {
      std::string_view value = trim_ascii(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string label = ascii::to_lower(trim_ascii(charset));
  // A byte-order mark decides over the label, as browsers read it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8::lossy_per_byte(bytes.substr(3));
  if (label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8")
    return utf8::lossy_per_byte(bytes);
  const std::string name = iconv_name_for(label);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::lossy_per_byte(bytes);
  std::string out = decode_with_iconv(cd, bytes);
  iconv_close(cd);
  return out;
}

}  // namespace marvento::http
