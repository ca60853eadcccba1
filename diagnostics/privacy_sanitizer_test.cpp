#include "diagnostics/privacy_sanitizer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/privacy_shapes.h"
#include "testing/test_env.h"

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
      {"see https://media.example.org/watch?v=abc now", "see <url-redacted> now", "media.example.org"},
      {"HTTP://Example.org/x", "<url-redacted>", "Example.org"},
      {"ftp://files.example.net/a b", "<url-redacted> b", "files.example.net"},
      {"mail anna.berg+x@mail.example.de please", "mail <email-redacted> please", "anna.berg"},
      {"open /home/anna/Videos/clip.mp4 failed", "open <path-redacted>", "/home/anna"},
      {"/home/anna/.config/Tarnwick", "<path-redacted>", "anna"},
      {"file=\"/tmp/kavrin-test-abc/home/x\"", "file=\"<path-redacted>\"", "kavrin-test-abc"},
      {"(/var/tmp/x) y", "(<path-redacted>) y", "var"},
      {"cannot read C:\\Users\\anna\\clip.mp4 now", "cannot read <path-redacted>", "anna"},
      {"share \\\\server\\media\\x", "share <path-redacted>", "server"},
      {"file:///home/anna/x", "<url-redacted>", "anna"},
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

// Real error lines of the tools, with the paths they print in every
// quoting style: no path survives, the words before it and the report's own
// tokens do.
TEST(PrivacySanitizer, RealToolErrorLinesLoseEveryPath) {
  testing::ScopedTestEnv env;
  const std::string home = env.home().string();
  const std::string tmp = env.tmp().string();
  struct Row {
    std::string in;
    std::string kept;  // must survive
  };
  const std::vector<Row> rows = {
      // ffmpeg and ffprobe
      {"[/home/alice/Videos/Kinder/Geburtstag 2025/clip.mkv @ 0x55d0c6f1a940] moov atom not found", "["},
      {"[in#0 @ 0x5581c0a3e2c0] Error opening input:/home/alice/Videos/Kinder/Geburtstag 2025/a.mp4", "Error opening"},
      {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/home/alice/Videos/Kinder/a.mp4':", "from '"},
      {"/home/alice/Videos/Kinder/Geburtstag 2025/a.mp4: Invalid data found when processing input", ""},
      {"[out#0/mp4 @ 0x5555] Error opening output <" + tmp + "/kavrin-thumb/f.jpg>: Permission denied",
       "Error opening output <"},
      {"ffprobe:\t/home/alice/Videos/Kinder/b.webm: No such file or directory", "ffprobe:"},
      // GNU tools in a UTF-8 locale
      {"cp: cannot stat ‘/home/alice/Videos/Kinder/Geburtstag 2025’: No such file or directory", "cp: cannot stat ‘"},
      {"mv: cannot move “/home/alice/a” to “/home/alice/b”", "mv: cannot move “"},
      // Python tracebacks
      {"  File \"/home/alice/.local/lib/python3.11/site-packages/yt_dlp/YoutubeDL.py\", line 1624, in wrapper",
       "File \""},
      {"PermissionError: [Errno 13] Permission denied: PosixPath(/home/alice/Videos/x.part)",
       "PermissionError: [Errno 13] Permission denied: PosixPath("},
      {"FileNotFoundError: [Errno 2] No such file or directory:[/home/alice/.cache/yt-dlp]", "No such file"},
      // deno
      {"error: Module not found \"file:///home/alice/.deno/config/mod.ts\".", "error: Module not found"},
      {"error: Unable to load config:/home/alice/.deno/config", "error: Unable to load"},
      {"    at file:/home/alice/.deno/x.ts:3:1", "at "},
      // curl
      {"curl: (37) Couldn't open file /home/alice/Videos/x.jpg", "curl: (37) Couldn't open file"},
      {"curl: (77) error setting certificate file:/home/alice/.pki/ca.pem", "error setting certificate"},
      // The user's own folders right after a letter.
      {"yt-dlp cache at cachedir" + home + "/.cache/yt-dlp is stale", "yt-dlp cache at cachedir"},
      {"deno: DENO_DIR=x" + tmp + "/deno-cache unusable", "deno: DENO_DIR=x"},
      // The report's tokens stay.
      {"%KAVRIN_INSTALL%/tools/ffmpeg exited 1, see %PATH%/ffprobe", "%KAVRIN_INSTALL%/tools/ffmpeg"},
  };
  for (const auto& r : rows) {
    const std::string got = sanitizeDiagnosticError(r.in);
    for (const std::string& secret :
         {std::string("/home"), std::string("alice"), std::string("Kinder"), std::string(".deno"), tmp, home}) {
      EXPECT_EQ(got.find(secret), std::string::npos) << r.in << " -> " << got;
    }
    EXPECT_NE(got.find(r.kept), std::string::npos) << r.in << " -> " << got;
  }
  EXPECT_EQ(sanitizeDiagnosticError(rows.back().in), rows.back().in);
}

// Every shape a private value takes, with the identity of the user it
// belongs to; and what carries nothing private stays as it is.
TEST(PrivacySanitizer, EveryShapeOfAPrivateValue) {
  for (const auto& c : testing::privacyShapeCases()) {
    PrivacyIdentity identity{{c.user.login, c.user.realName}, {c.user.home}, {}};
    if (*c.user.machine != '\0') identity.hosts.push_back(c.user.machine);
    const std::string got = sanitizeDiagnosticError(c.input, identity);
    EXPECT_EQ(got, c.sanitized) << c.shape;
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(got.find(secret), std::string::npos) << c.shape << ": " << secret;
    }
    // A second pass changes nothing, whatever the user is called.
    EXPECT_EQ(sanitizeDiagnosticError(got, identity), got) << c.shape;
    EXPECT_EQ(sanitizeDiagnosticError(got, PrivacyIdentity{{"url", "email", "ip", "redacted", "user"}, {}}), got)
        << c.shape;
  }
}

// The running user's names come from the password database and the
// environment, their folders from the environment.
TEST(PrivacySanitizer, KnowsTheRunningUser) {
  testing::ScopedTestEnv env;
  const std::string home = (env.root() / "Jürgen Müller").string();
  env.set("HOME", home);
  env.set("USER", "jürgen");
  env.set("LOGNAME", std::nullopt);
  // A folder of the user's outside the usual top folders counts as private
  // even glued to a word.
  env.set("XDG_DATA_HOME", "/opt/kavrin-test-data");
  const std::string text = "jürgen (JÜRGEN MÜLLER) kept x" + home + "/a b.mp4";
  EXPECT_EQ(sanitizeDiagnosticError(text), "<user-redacted> (<user-redacted>) kept x<path-redacted>");
  EXPECT_EQ(sanitizeDiagnosticError("cfg/opt/kavrin-test-data/x.db"), "cfg<path-redacted>");
  // Any other path goes by the token rule.
  EXPECT_EQ(sanitizeDiagnosticError("cfg/opt/other/x.db"), "<path-redacted>");

  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  ASSERT_EQ(::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found), 0);
  ASSERT_NE(found, nullptr);
  const std::string login = found->pw_name;
  const std::string gecos = std::string(found->pw_gecos).substr(0, std::string(found->pw_gecos).find(','));
  for (const std::string& name : {login, gecos}) {
    if (name.size() < 2) continue;
    EXPECT_EQ(sanitizeDiagnosticError("account " + name + " here"), "account <user-redacted> here") << name;
  }
}

// The machine's name comes from the kernel and the shell, in any case; one
// that is a plain short word is no name the filter can tell from words.
TEST(PrivacySanitizer, KnowsTheMachinesName) {
  testing::ScopedTestEnv env;
  env.set("HOSTNAME", "Bjoerns-Laptop.fritz.box");
  EXPECT_EQ(sanitizeDiagnosticError("bjoerns-laptop ok, BJOERNS-LAPTOP.FRITZ.BOX ok"),
            "<host-redacted> ok, <host-redacted> ok");
  env.set("HOSTNAME", "pc");
  EXPECT_EQ(sanitizeDiagnosticError("pc ok"), "pc ok");
}

// A host one text of a report names as a host goes in the report's other
// texts too, while the report is made; afterwards the word is free again.
TEST(PrivacySanitizer, AHostNamedInOneTextGoesInTheOthers) {
  {
    PrivacyHostLearning learning;
    EXPECT_EQ(sanitizeDiagnosticError("Could not resolve host: nas-keller"), "Could not resolve host: <host-redacted>");
    EXPECT_EQ(sanitizeDiagnosticError("nas-keller antwortet nicht"), "<host-redacted> antwortet nicht");
  }
  EXPECT_EQ(sanitizeDiagnosticError("nas-keller antwortet nicht"), "nas-keller antwortet nicht");
}

// A header's value runs to the end of its line; sanitised again, with its
// lines joined into one, the text keeps what stood on the lines after it.
TEST(PrivacySanitizer, ACredentialsLineSanitisedAgainKeepsTheLinesAfterIt) {
  const std::string once =
      sanitizeDiagnosticError("> Authorization: Bearer eyJ.x.y\n> Accept: application/json\nERROR: kaputt");
  EXPECT_EQ(once, "> Authorization: <credentials-redacted> > Accept: application/json ERROR: kaputt");
  EXPECT_EQ(sanitizeDiagnosticError(once), once);
}

TEST(PrivacySanitizer, FlattensControlsAndBoundsTheText) {
  EXPECT_EQ(sanitizeDiagnosticError("a\tb\r\nc\x01\x7f"
                                    "d\xc2\x85"
                                    "e"),
            "a b cde");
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
