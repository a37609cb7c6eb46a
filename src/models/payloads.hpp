#pragma once

#include <optional>
#include <string>

#include "core/json_value.hpp"

namespace marvento {

// Snapshot of a sign-in page sent by a sign-in script.
struct LoginCapturePayload {
  std::string url;
  std::string title;
  std::string cookies;
  std::string body_text;
  std::optional<std::string> account_name;
  std::optional<std::string> avatar_url;
  std::string reason;

  bool operator==(const LoginCapturePayload&) const = default;
};

// Snapshot of a Baijiahao page taken to re-check a connected account.
struct StatusCapturePayload {
  std::string account_id;
  std::string url;
  std::string title;
  std::string cookies;
  std::string body_text;
  std::optional<std::string> account_name;
  std::optional<std::string> avatar_url;

  bool operator==(const StatusCapturePayload&) const = default;
};

// One step report of a running publish job.
struct PublishProgressPayload {
  std::string account_id;
  std::string log_id;
  std::string status_message;
  std::string stage;  // empty when absent

  bool operator==(const PublishProgressPayload&) const = default;
};

// The final report of a publish job.
struct PublishResultPayload {
  std::string account_id;
  std::string log_id;
  std::string url;
  std::string title;
  std::string body_text;
  std::string status;          // ReportedPublishStatus word, normalised by the receiver
  std::string status_message;
  std::string result_type;     // "publish" when absent
  std::optional<std::string> published_url;

  bool operator==(const PublishResultPayload&) const = default;
};

// A diagnostic snapshot of a publish job; `details` may be any JSON value, `null` included.
struct PublishDebugSnapshotPayload {
  std::string account_id;
  std::string log_id;
  std::string stage;
  std::string url;
  json::Value details;

  bool operator==(const PublishDebugSnapshotPayload&) const = default;
};

// One diagnostic line from the user interface; a `null` context means none.
struct FrontendDiagnosticPayload {
  std::string category;
  std::optional<std::string> level;
  std::string message;
  std::optional<json::Value> context;

  bool operator==(const FrontendDiagnosticPayload&) const = default;
};

}  // namespace marvento
