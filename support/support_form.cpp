#include "support/support_form.h"

#include <fmt/format.h>

#include "diagnostics/privacy_sanitizer.h"
#include "text/base64.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

constexpr const char* kScreenshotUnreadable = "Der Screenshot konnte nicht gelesen werden.";
constexpr const char* kScreenshotWrongType = "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus.";

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether the decoded bytes start as a file of the declared type.
bool matchesImageSignature(std::string_view bytes, std::string_view mimeType) {
  if (mimeType == "image/png") return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
  if (mimeType == "image/jpeg") return bytes.starts_with("\xFF\xD8\xFF");
  if (mimeType == "image/webp") return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
  return false;
}

}  // namespace

std::string cleanSupportText(std::string_view text, std::size_t maxBytes) {
  text = trimView(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  if (maxBytes > 0 && out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

std::string cleanSupportScreenshotName(std::string_view fileName, std::string_view mimeType) {
  // Whatever the picture was called can name a person, a machine or a
  // place ("Jürgen_Müller.png", "nas.fritz.box.png"): it goes under a
  // neutral name, with the extension of its kind.
  const std::string lower = asciiLower(trimView(fileName));
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp"}) {
    if (lower.ends_with(ext)) return "kavrin-screenshot" + std::string(ext);
  }
  if (mimeType == "image/jpeg") return "kavrin-screenshot.jpg";
  if (mimeType == "image/webp") return "kavrin-screenshot.webp";
  return "kavrin-screenshot.png";
}

std::expected<SupportScreenshot, Error> validateSupportScreenshot(std::string_view fileName, std::string_view mimeType,
                                                                  std::string_view base64) {
  const std::string name = cleanSupportText(fileName, 160);
  const std::string type = cleanSupportText(mimeType, 64);
  const std::string_view data = trimView(base64);
  if (name.empty() && type.empty() && data.empty()) return SupportScreenshot{};
  if (data.empty()) return std::unexpected(Error(std::string(kScreenshotUnreadable)));
  if (type != "image/png" && type != "image/jpeg" && type != "image/webp") {
    return std::unexpected(Error(std::string(kScreenshotWrongType)));
  }
  auto bytes = decodeBase64(data);
  if (!bytes) return std::unexpected(Error(std::string(kScreenshotUnreadable)));
  if (bytes->empty()) return std::unexpected(Error("Der Screenshot ist leer."));
  if (bytes->size() > kSupportScreenshotMaxBytes) {
    return std::unexpected(Error("Der Screenshot ist zu groß. Bitte maximal 4 MB anhängen."));
  }
  // The type says what the bytes must be: a file of another kind under an
  // image's name is no screenshot we send.
  if (!matchesImageSignature(*bytes, type)) return std::unexpected(Error(std::string(kScreenshotWrongType)));
  // The name of the user's file can carry their name, a path or an address.
  return SupportScreenshot{cleanSupportScreenshotName(name, type), type, encodeBase64(*bytes)};
}

bool looksLikeSupportEmail(std::string_view email) {
  // ^[^@\s]+@[^@\s]+\.[^@\s]+$ : one "@" with text on both sides, and a
  // dot after it with text on both sides of some dot. \s is ASCII white space.
  for (char c : email) {
    if (isBlankByte(c)) return false;
  }
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view domain = email.substr(at + 1);
  // Some dot in the domain with at least one byte before and after it.
  for (std::size_t i = 1; i + 1 < domain.size(); ++i) {
    if (domain[i] == '.') return true;
  }
  return false;
}

std::string supportPageLanguage(std::string_view language) {
  const std::string code = asciiLower(trimView(language));
  for (std::string_view known : kSupportPageLanguages) {
    if (code == known) return code;
  }
  return {};
}

std::expected<void, Error> cleanAndCheckSupportForm(SupportRequest& r) {
  r.name = cleanSupportText(r.name, 120);
  r.email = cleanSupportText(r.email, 160);
  r.subject = cleanSupportText(r.subject, 160);
  r.message = cleanSupportText(r.message, 5000);
  auto screenshot = validateSupportScreenshot(r.screenshotFileName, r.screenshotMimeType, r.screenshotBase64);
  if (!screenshot) return std::unexpected(screenshot.error());
  r.screenshotFileName = std::move(screenshot->fileName);
  r.screenshotMimeType = std::move(screenshot->mimeType);
  r.screenshotBase64 = std::move(screenshot->base64);
  if (r.name.empty()) return std::unexpected(Error("Bitte gib deinen Namen ein."));
  if (r.email.empty() || !looksLikeSupportEmail(r.email)) {
    return std::unexpected(Error("Bitte gib eine gültige E-Mail-Adresse ein."));
  }
  if (r.subject.empty()) return std::unexpected(Error("Bitte gib einen Betreff ein."));
  if (r.message.empty()) return std::unexpected(Error("Bitte gib eine Nachricht ein."));
  // Whatever the page put here is never sent; the program sets them.
  r.diagnosticFileName.clear();
  r.diagnosticMimeType.clear();
  r.diagnosticBase64.clear();
  // What the page passes through goes out without a private value, like
  // the report. The user's own words to support (name, address, subject,
  // message) go as they were written: they are what the request is for.
  r.appVersion = cleanSupportText(sanitizeDiagnosticError(r.appVersion), 32);
  // The page's language is one of its codes; anything else is no language
  // of the page and is left out, never cut into a piece of something else.
  r.appLanguage = supportPageLanguage(r.appLanguage);
  return {};
}

}  // namespace kavrin
