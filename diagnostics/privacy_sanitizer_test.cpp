#include "diagnostics/privacy_sanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

// Each kind of private value, on its own and between words: the value is
// gone, the words around it (before a path: only those) stay.
TEST(PrivacySanitizer, RemovesEachKindOfPrivateValue) {
  struct Row {
    std::string in;
    std::string out;
    std::string secret;  // must not survive
  };
  const std::vector<Row> rows = {
      {"see https://media.example.org/watch?v=abc now", "see <url-redacted> now",
       "media.example.org"},
      {"HTTP://Example.org/x", "<url-redacted>", "Example.org"},
      {"ftp://files.example.net/a b", "<url-redacted> b", "files.example.net"},
      {"mail anna.berg+x@mail.example.de please", "mail <email-redacted> please",
       "anna.berg"},
      {"open /home/anna/Videos/clip.mp4 failed", "open <path-redacted>", "/home/anna"},
      {"/home/anna/.config/Tarnwick", "<path-redacted>", "anna"},
      {"file=\"/tmp/kavrin-test-abc/home/x\"", "file=\"<path-redacted>", "kavrin-test-abc"},
      {"(/var/tmp/x) y", "(<path-redacted>", "var"},
      {"cannot read C:\\Users\\anna\\clip.mp4 now", "cannot read <path-redacted>", "anna"},
      {"share \\\\server\\media\\x", "share <path-redacted>", "server"},
      {"file:///home/anna/x", "fil<path-redacted>", "anna"},
      {"a/b relative stays", "a/b relative stays", ""},
  };
  for (const auto& r : rows) {
    const std::string got = sanitizeDiagnosticError(r.in);
    EXPECT_EQ(got, r.out) << r.in;
    if (!r.secret.empty()) {
      EXPECT_EQ(got.find(r.secret), std::string::npos) << r.in;
    }
  }
}

TEST(PrivacySanitizer, FlattensControlsAndBoundsTheText) {
  EXPECT_EQ(sanitizeDiagnosticError("a\tb\r\nc\x01\x7f" "d\xc2\x85" "e"), "a b cde");
  EXPECT_EQ(sanitizeDiagnosticError("  many    blanks  "), "many blanks");
  // Invalid UTF-8 becomes U+FFFD, never an error.
  EXPECT_EQ(sanitizeDiagnosticError("bad \xff byte"), "bad \xef\xbf\xbd byte");

  const std::string long3000(3000, 'w');
  const std::string cut = sanitizeDiagnosticError(long3000);
  EXPECT_EQ(cut.size(), 2048u);
  EXPECT_TRUE(cut.ends_with("..."));
  EXPECT_EQ(sanitizeDiagnosticVersionOutput(long3000).size(), 256u);
}

TEST(PrivacySanitizer, ToolVersionsLoseTheirBuilderLink) {
  EXPECT_EQ(sanitizeDiagnosticToolVersion("ffmpeg", "7.1-https://builder.example.org/x"), "7.1");
  EXPECT_EQ(sanitizeDiagnosticToolVersion("yt-dlp", " 2025.01.15 "), "2025.01.15");
  // For other tools the suffix is no builder marker, but the link still goes.
  EXPECT_EQ(sanitizeDiagnosticToolVersion("deno", "2.1 https://x.example/y"), "2.1 <url-redacted>");
}

}  // namespace
}  // namespace kavrin
