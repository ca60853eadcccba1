#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

// What the sanitiser knows of the person at the machine, besides the shapes
// it recognises in any text: the names that identify them and the folders
// that are theirs.
struct PrivacyIdentity {
  // The login name, the real name, the home folder's own name; each, and
  // each of their parts of three letters or more (also with umlauts written
  // out: "Jürgen" as "Juergen" and "Jurgen"), is redacted wherever it
  // stands as a word, in any case; "_", "-" and "." join words.
  std::vector<std::string> names;
  // Absolute folders (home, temporary, configuration, cache, data); one of
  // them starts a path wherever it appears, even glued to a word.
  std::vector<std::string> folders;
  // The machine's own names ("Bjoerns-Laptop"): redacted as a host
  // wherever they stand as a word, in any case.
  std::vector<std::string> hosts;
};

// The running user's: login name and real name (the first field of the
// comment) from the password database, $USER and $LOGNAME, the home
// folder's own name; the home folders of the password database and of
// $HOME, $TMPDIR and the XDG folders; the machine's name as the kernel and
// $HOSTNAME give it (a dotted one also by its first label), when it has
// three letters or more. A name of one character or without a letter is
// left out: it cannot be told from the words of a message.
PrivacyIdentity currentPrivacyIdentity();

// While one lives, a host that one text names as a host (by its shape, or
// where the text says a host stands: "resolve host: nas-keller") is
// redacted in every text sanitised after it, wherever it is mentioned;
// within one text that holds always. A report is made inside one, its
// texts sanitised twice, so the order of its sections does not matter.
class PrivacyHostLearning {
 public:
  PrivacyHostLearning();
  ~PrivacyHostLearning();
  PrivacyHostLearning(const PrivacyHostLearning&) = delete;
  PrivacyHostLearning& operator=(const PrivacyHostLearning&) = delete;
};

// The privacy sanitiser for every tool or error text that leaves the
// program (the diagnostic report, the support request). Each line (the
// text may hold several) loses, in this order: the values of credentials
// (credential_text.h), links with a scheme, e-mail addresses, links without
// one, hardware addresses, IPv6 and IPv4 addresses (with anything glued to
// them), paths of every form, media names the tools write without quotes
// after their markers ("Destination: Taufe Lena.mp4") or before a reason,
// then, by the token rule (privacy_tokens.h), every word left that names a
// place, a file or a machine, the machine's own name and every host the
// text names as one, and the user's names (letters that stand for each
// other in names, ö/ø/oe, ä/æ/ae, å/aa, count as one); they become
// "<credentials-redacted>", "<url-redacted>", "<email-redacted>",
// "<mac-redacted>", "<ip-redacted>", "<path-redacted>", "<host-redacted>"
// and "<user-redacted>". A path, and a link, runs to the closing quote or
// bracket of one opened before it; a path otherwise to the end of its line,
// except that the reason after it stays ("…: No such file or directory",
// "…: line 2: …"). Words between two redacted paths go with them.
// Then the lines are joined, control characters go, white space collapses,
// and the text is cut to 2048 bytes with "...". Invalid UTF-8 becomes
// U+FFFD.
std::string sanitizeDiagnosticError(std::string_view text);
std::string sanitizeDiagnosticError(std::string_view text, const PrivacyIdentity& identity);

// A version text as the report prints it: sanitised as above and cut to
// 256 bytes with "...".
std::string sanitizeDiagnosticVersionOutput(std::string_view text);

// The technical version of a tool (an ffmpeg or ffprobe builder suffix
// removed), sanitised as version output.
std::string sanitizeDiagnosticToolVersion(std::string_view tool, std::string_view version);

// A free value of the report (a label, the locale, a version): private
// values removed, then one bounded line.
std::string sanitizeDiagnosticReportValue(std::string_view value, std::int64_t maximum);

// A token of the report: the token when it carries nothing private (a
// user's login name is a valid token), else the fallback.
std::string sanitizeDiagnosticReportToken(std::string_view value, std::string_view fallback);

}  // namespace kavrin
