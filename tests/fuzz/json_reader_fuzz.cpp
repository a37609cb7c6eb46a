// Feeds arbitrary bytes to the JSON text reader as each record list the program reads from
// text and as a generic value, and that value to the value reader of the command payloads. A
// read may fail, but only with a message (placed, for text); whatever reads must write in both
// forms and read back to the same thing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text_reader.hpp"
#include "core/json_writer.hpp"
#include "models/json_records.hpp"

namespace {

using namespace marvento;

[[noreturn]] void die(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check_failure(const json::TextReader& reader) {
  const std::string message = reader.message();
  if (message.find(" at line ") == std::string::npos) die("message without position", message);
}

template <class T>
void check_record(std::string_view text) {
  json::TextReader reader(text);
  T out{};
  if (!(codec::read_text(reader, out) && reader.end())) {
    check_failure(reader);
    return;
  }
  for (bool indented : {false, true}) {
    std::string written;
    json::Writer writer(written, indented);
    codec::write(writer, out);
    json::TextReader again(written);
    T back{};
    if (!(codec::read_text(again, back) && again.end())) die("written form does not read", again.message());
    if (!(back == out)) die("written form reads differently", written);
  }
}

// The value reader, as the bridge runs it on a command's argument.
template <class T>
void check_value_reader(const json::Value& value) {
  T out{};
  std::string err;
  if (!codec::read_value(value, out, err) && err.empty()) die("value reader failed without a message", "");
}

void check_value(std::string_view text) {
  json::TextReader reader(text);
  json::Value out;
  if (!(reader.parse_any(out) && reader.end())) {
    check_failure(reader);
    return;
  }
  check_value_reader<PublishContentPayload>(out);
  check_value_reader<PublishResultPayload>(out);
  check_value_reader<LoginCapturePayload>(out);
  check_value_reader<FrontendDiagnosticPayload>(out);
  for (bool indented : {false, true}) {
    std::string written;
    json::Writer(written, indented).value(out);
    json::TextReader again(written);
    json::Value back;
    if (!(again.parse_any(back) && again.end())) die("written value does not read", again.message());
    if (back != out) die("written value reads differently", written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_record<std::vector<ConnectedAccount>>(text);
  check_record<std::vector<SyncLogEntry>>(text);
  check_record<BaijiahaoCategoryEnvelope>(text);
  check_value(text);
  return 0;
}
