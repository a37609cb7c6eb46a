/*
 * Ties the plain model structs to JSON by specialising RecordSpec for each of them, giving a name
 * and a tuple that pairs every JSON key with a pointer to the member that holds it. All of it is
 * constant data; the code that walks the tuples to read and write belongs to the codec. The
 * wrapper around a pair settles what absence means: a required key must be there, while a
 * defaulted one may be missing and then takes an empty value or the result of the function passed
 * as third argument. A specialisation must be visible before the codec is first used with its
 * type, so code that reads or writes these records has to include this header.
 */
#pragma once

// How each record is laid out in JSON: its name in messages and its fields in order. The field
// order is the key order of every written form and the position in the array form.

#include "models/account.hpp"
#include "models/baijiahao.hpp"
#include "models/diagnostics.hpp"
#include "models/json_codec.hpp"
#include "models/payloads.hpp"
#include "models/publish.hpp"
#include "models/sync_log.hpp"

namespace marvento {
namespace codec {

template <>
struct RecordSpec<StoredCookie> {
  static constexpr std::string_view name = "StoredCookie";
  // `http_only` is spelled in snake case, unlike the camelCase keys of records such as
  // ConnectedAccount. It is required, so renaming it would make cookies already written under the
  // old key unreadable.
  static constexpr auto fields = std::make_tuple(
      required("name", &StoredCookie::name), required("value", &StoredCookie::value),
      required("domain", &StoredCookie::domain), required("path", &StoredCookie::path),
      required("secure", &StoredCookie::secure), required("http_only", &StoredCookie::http_only));
};

template <>
struct RecordSpec<ConnectedAccount> {
  using A = ConnectedAccount;
  static constexpr std::string_view name = "ConnectedAccount";
  // A key's place counts as well as its name: `platform` is at index 2 of the array form, and a
  // key inserted before it would shift it and all that follow. A key added later should be
  // defaulted, as `userId`, `avatarUrl` and `nativeCookies` are, or accounts written without it
  // are refused.
  static constexpr auto fields = std::make_tuple(
      required("id", &A::id), defaulted("userId", &A::user_id), required("platform", &A::platform),
      required("platformKey", &A::platform_key), required("displayName", &A::display_name),
      defaulted("avatarUrl", &A::avatar_url), required("accountId", &A::account_id),
      required("status", &A::status), required("statusMessage", &A::status_message),
      required("loginUrl", &A::login_url), required("cookieSnapshot", &A::cookie_snapshot),
      required("cookieNames", &A::cookie_names), defaulted("nativeCookies", &A::native_cookies),
      required("profileDir", &A::profile_dir), required("detectionMode", &A::detection_mode),
      required("lastCheckedAt", &A::last_checked_at), required("lastLoginAt", &A::last_login_at),
      required("createdAt", &A::created_at), required("updatedAt", &A::updated_at));
};

template <>
struct RecordSpec<PublishBinaryAsset> {
  static constexpr std::string_view name = "PublishBinaryAsset";
  // `bytesBase64` stays required even for a cover whose bytes live in a cover file: the key is
  // then written with an empty string and `sha256` names the file. `sha256` has a wrapper of its
  // own because it is taken from store files only; as a defaulted key it would be read from
  // requests too.
  static constexpr auto fields = std::make_tuple(required("name", &PublishBinaryAsset::name),
                                                 required("mimeType", &PublishBinaryAsset::mime_type),
                                                 required("bytesBase64", &PublishBinaryAsset::bytes_base64),
                                                 stored("sha256", &PublishBinaryAsset::sha256));
};

template <>
struct RecordSpec<PublishAsset> {
  static constexpr std::string_view name = "PublishAsset";
  // These records are only written, so what matters here is the keys and their order, which the
  // publish scripts receive.
  static constexpr auto fields = std::make_tuple(
      required("originalUrl", &PublishAsset::original_url), required("name", &PublishAsset::name),
      required("mimeType", &PublishAsset::mime_type), required("bytesBase64", &PublishAsset::bytes_base64));
};

template <>
struct RecordSpec<PublishContentPayload> {
  using P = PublishContentPayload;
  static constexpr std::string_view name = "PublishContentPayload";
  // A request with only `accountIds`, `title` and `htmlContent` is complete: `mode` becomes
  // "publish", `coverLayout` becomes "single", and the category, tags and covers are empty. The
  // defaults are passed as function addresses, which keeps the tuple constexpr and gives each
  // record read a string of its own.
  static constexpr auto fields = std::make_tuple(
      defaulted("publishRequestId", &P::publish_request_id), required("accountIds", &P::account_ids),
      required("title", &P::title), required("htmlContent", &P::html_content),
      defaulted("mode", &P::mode, &default_publish_operation), defaulted("category", &P::category),
      defaulted("tags", &P::tags), defaulted("coverLayout", &P::cover_layout, &default_cover_layout),
      defaulted("coverImages", &P::cover_images));
};

// A stored draft has no defaults: only `publishRequestId` may be missing.
template <>
struct RecordSpec<RetryDraftPayload> {
  using P = RetryDraftPayload;
  static constexpr std::string_view name = "RetryDraftPayload";
  // The nine keys and their order match PublishContentPayload, so both are written alike; a field
  // added to one belongs in the other too. A draft without `mode` is refused instead of being
  // taken for a "publish".
  static constexpr auto fields = std::make_tuple(
      defaulted("publishRequestId", &P::publish_request_id), required("accountIds", &P::account_ids),
      required("title", &P::title), required("htmlContent", &P::html_content), required("mode", &P::mode),
      required("category", &P::category), required("tags", &P::tags),
      required("coverLayout", &P::cover_layout), required("coverImages", &P::cover_images));
};

template <>
struct RecordSpec<SyncLogEntry> {
  using E = SyncLogEntry;
  static constexpr std::string_view name = "SyncLogEntry";
  // An entry without `operation` is read as "publish", and one without `retryDraft` is still a
  // valid entry that simply has nothing to retry from.
  static constexpr auto fields = std::make_tuple(
      required("id", &E::id), defaulted("userId", &E::user_id), required("accountId", &E::account_id),
      required("accountDisplayName", &E::account_display_name), required("platform", &E::platform),
      required("platformKey", &E::platform_key), defaulted("operation", &E::operation, &default_publish_operation),
      required("articleTitle", &E::article_title), required("status", &E::status),
      required("statusMessage", &E::status_message), required("editorUrl", &E::editor_url),
      required("publishedUrl", &E::published_url), defaulted("retryDraft", &E::retry_draft),
      required("createdAt", &E::created_at), required("updatedAt", &E::updated_at),
      required("finishedAt", &E::finished_at));
};

template <>
struct RecordSpec<BaijiahaoCategoryNode> {
  using N = BaijiahaoCategoryNode;
  static constexpr std::string_view name = "BaijiahaoCategoryNode";
  // A leaf of the category tree may leave out `children`; `label` and `value` alone make a node.
  static constexpr auto fields = std::make_tuple(required("label", &N::label), required("value", &N::value),
                                                 defaulted("children", &N::children));
};

template <>
struct RecordSpec<BaijiahaoCategoryEnvelope> {
  using E = BaijiahaoCategoryEnvelope;
  static constexpr std::string_view name = "BaijiahaoCategoryEnvelope";
  // The member is called `err_no` because `errno` is a macro in the C and C++ standard libraries
  // and would be expanded in a member name; only the JSON key keeps the short spelling. A reply
  // that holds nothing but `errno` can still be read, so its code can be examined even when there
  // is no data.
  static constexpr auto fields = std::make_tuple(required("errno", &E::err_no), defaulted("errmsg", &E::errmsg),
                                                 defaulted("data", &E::data));
};

template <>
struct RecordSpec<DesktopRuntimeDiagnostics> {
  using D = DesktopRuntimeDiagnostics;
  static constexpr std::string_view name = "DesktopRuntimeDiagnostics";
  static constexpr auto fields = std::make_tuple(required("debug", &D::debug), required("platform", &D::platform),
                                                 required("appDataDir", &D::app_data_dir),
                                                 required("appLogDir", &D::app_log_dir));
};

template <>
struct RecordSpec<LoginCapturePayload> {
  using P = LoginCapturePayload;
  static constexpr std::string_view name = "LoginCapturePayload";
  // A page on which no account name or avatar was found still gives a valid report, since both
  // keys may be missing. The keys of the reports are spelled out a second time in
  // check_report_size for its messages, so a renamed key has to change there as well.
  static constexpr auto fields = std::make_tuple(
      required("url", &P::url), required("title", &P::title), required("cookies", &P::cookies),
      required("bodyText", &P::body_text), defaulted("accountName", &P::account_name),
      defaulted("avatarUrl", &P::avatar_url), required("reason", &P::reason));
};

template <>
struct RecordSpec<StatusCapturePayload> {
  using P = StatusCapturePayload;
  static constexpr std::string_view name = "StatusCapturePayload";
  // Unlike a sign-in report, this one must name the account it is about, as the account already
  // exists.
  static constexpr auto fields = std::make_tuple(
      required("accountId", &P::account_id), required("url", &P::url), required("title", &P::title),
      required("cookies", &P::cookies), required("bodyText", &P::body_text),
      defaulted("accountName", &P::account_name), defaulted("avatarUrl", &P::avatar_url));
};

template <>
struct RecordSpec<PublishProgressPayload> {
  using P = PublishProgressPayload;
  static constexpr std::string_view name = "PublishProgressPayload";
  // A missing `stage` is read as an empty string, so later code cannot tell it from a stage sent
  // empty.
  static constexpr auto fields =
      std::make_tuple(required("accountId", &P::account_id), required("logId", &P::log_id),
                      required("statusMessage", &P::status_message), defaulted("stage", &P::stage));
};

template <>
struct RecordSpec<PublishResultPayload> {
  using P = PublishResultPayload;
  static constexpr std::string_view name = "PublishResultPayload";
  // `publishedUrl` is required although its member is optional: the script has to send the key and
  // uses `null` when there is no address. `resultType` may be left out and then counts as
  // "publish".
  static constexpr auto fields = std::make_tuple(
      required("accountId", &P::account_id), required("logId", &P::log_id), required("url", &P::url),
      required("title", &P::title), required("bodyText", &P::body_text), required("status", &P::status),
      required("statusMessage", &P::status_message),
      defaulted("resultType", &P::result_type, &default_publish_operation),
      required("publishedUrl", &P::published_url));
};

template <>
struct RecordSpec<PublishDebugSnapshotPayload> {
  using P = PublishDebugSnapshotPayload;
  static constexpr std::string_view name = "PublishDebugSnapshotPayload";
  // `details` must be present but may be `null`: for this member `null` is a value like any other,
  // not a sign of absence.
  static constexpr auto fields =
      std::make_tuple(required("accountId", &P::account_id), required("logId", &P::log_id),
                      required("stage", &P::stage), required("url", &P::url), required("details", &P::details));
};

template <>
struct RecordSpec<FrontendDiagnosticPayload> {
  using P = FrontendDiagnosticPayload;
  static constexpr std::string_view name = "FrontendDiagnosticPayload";
  // `level` and `context` are optional members behind required keys, so the sender states `null`
  // when it has none instead of dropping the key.
  static constexpr auto fields = std::make_tuple(required("category", &P::category), required("level", &P::level),
                                                 required("message", &P::message),
                                                 required("context", &P::context));
};

}  // namespace codec

}  // namespace marvento
