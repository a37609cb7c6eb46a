#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.hpp"
#include "models/payloads.hpp"

namespace marvento {

// The longest texts a page may report, in Unicode characters. Each fits what the scripts send
// with room to spare; anything longer is no honest report and is refused whole, so that no
// page can make the stores grow past what they read back.
namespace report_limit {
inline constexpr std::size_t kId = 256;              // account and log ids the program issued
inline constexpr std::size_t kWord = 64;             // status, result type, sign-in reason
inline constexpr std::size_t kStage = 256;           // a script's step label
inline constexpr std::size_t kStatusMessage = 2000;  // fixed texts, a page marker or an error text
inline constexpr std::size_t kTitle = 1000;
inline constexpr std::size_t kUrl = 8192;            // page, published and avatar addresses
inline constexpr std::size_t kAccountName = 256;
inline constexpr std::size_t kPageText = 8000;       // the scripts cut the page text at 5,000 or 8,000
// The Zhihu publish script sends the editor's whole text: the article, whose markup the
// request already caps at this many bytes.
inline constexpr std::size_t kEditorText = 20u * 1024u * 1024u;
// document.cookie: the engines keep at most about 180 cookies of 4 KiB per site.
inline constexpr std::size_t kCookies = 1024u * 1024u;
}  // namespace report_limit

// Whether `text` has at most `limit` characters; looks at no more than 4 × `limit` bytes.
bool fits_characters(std::string_view text, std::size_t limit);

// "The reported {key} is longer than {limit} characters." for the first text over its limit.
Result<void> check_report_size(const LoginCapturePayload& payload);
Result<void> check_report_size(const StatusCapturePayload& payload);
Result<void> check_report_size(const PublishProgressPayload& payload);
// `body_text_limit`: kEditorText for the Zhihu script, kPageText for the others.
Result<void> check_report_size(const PublishResultPayload& payload, std::size_t body_text_limit);
// The texts of a snapshot; the size of its details is the snapshot file's to bound.
Result<void> check_report_size(const PublishDebugSnapshotPayload& payload);

}  // namespace marvento
