// Build-time generator of the embedded front-end table: walks an export directory,
// compresses every file with Brotli, stores identical contents once, and writes the C++
// source of the table together with a depfile naming everything it read.
//
//   marvento-embed-web <export dir> <output .cpp> <depfile>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "embed-web: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A C++ string literal for arbitrary bytes; octal escapes are always three digits, so a
// following digit can never be read as part of one.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 120) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
      line += 4;
    }
  }
  return out + "\"";
}

std::string depfile_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::string existing;
  if (fs::exists(path) && read_file(path, existing) && existing == content) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) {
    std::cerr << "embed-web: cannot write " << path << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: marvento-embed-web <export dir> <output .cpp> <depfile>\n";
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  const fs::path output = argv[2];
  const fs::path depfile = argv[3];
  if (!fs::is_directory(root)) {
    std::cerr << "embed-web: " << root << " is not a directory\n";
    return 1;
  }

  std::vector<std::string> inputs = {root.string()};
  std::map<std::string, fs::path> files;  // key -> file, sorted by key
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory()) {
      inputs.push_back(it->path().string());
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string key = "/" + fs::relative(it->path(), root).generic_string();
    files.emplace(std::move(key), it->path());
    inputs.push_back(it->path().string());
  }
  if (files.empty()) {
    std::cerr << "embed-web: " << root << " holds no files\n";
    return 1;
  }

  std::map<std::string, std::size_t> blob_by_digest;
  std::vector<std::string> blobs;
  std::vector<std::pair<std::string, std::size_t>> entries;
  std::vector<std::string> script_digests;
  std::size_t raw_total = 0;
  for (const auto& [key, path] : files) {
    std::string data;
    if (!read_file(path, data)) {
      std::cerr << "embed-web: cannot read " << path << "\n";
      return 1;
    }
    raw_total += data.size();
    const std::string digest = sha256(data);
    auto [found, inserted] = blob_by_digest.emplace(digest, blobs.size());
    if (inserted) blobs.push_back(compress(data));
    entries.emplace_back(key, found->second);
    if (path.extension() == ".js") script_digests.push_back("'sha256-" + base64(digest) + "'");
  }

  std::string code;
  code += "// Generated by marvento-embed-web from the web user interface's export. Do not edit.\n";
  code += "#include \"app/embedded.hpp\"\n\nnamespace marvento {\nnamespace {\n\n";
  std::size_t compressed_total = 0;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    compressed_total += blobs[i].size();
    code += "constexpr char kBlob" + std::to_string(i) + "[] =\n    " + literal(blobs[i]) + ";\n";
  }
  code += "\nconstexpr EmbeddedFile kFiles[] = {\n";
  for (const auto& [key, blob] : entries) {
    code += "    {" + literal(key) + ", {kBlob" + std::to_string(blob) + ", " +
            std::to_string(blobs[blob].size()) + "}},\n";
  }
  code += "};\n\nconstexpr std::string_view kScriptDigests[] = {\n";
  for (const auto& digest : script_digests) code += "    " + literal(digest) + ",\n";
  if (script_digests.empty()) code += "    {},\n";
  code += "};\n\n}  // namespace\n\n";
  code += "const EmbeddedTable& embedded_front_end() {\n";
  code += "  static const EmbeddedTable table{kFiles, std::span<const std::string_view>(kScriptDigests, " +
          std::to_string(script_digests.size()) + ")};\n  return table;\n}\n\n}  // namespace marvento\n";
  write_if_changed(output, code);

  std::string deps = depfile_escape(output.string()) + ":";
  for (const auto& input : inputs) deps += " \\\n  " + depfile_escape(input);
  deps += "\n";
  write_if_changed(depfile, deps);

  std::cout << "embed-web: " << entries.size() << " files (" << blobs.size() << " distinct), "
            << raw_total << " bytes -> " << compressed_total << " bytes\n";
  return 0;
}
