#pragma once

// The token rule of the privacy sanitiser: after links, addresses, paths
// and names have gone, every word left in a text from outside (a run of
// characters between blanks, its surrounding punctuation and quotes set
// aside) is looked at once more as a whole, and one that can name a place
// or a machine goes, whatever shape it has.

#include <string_view>

namespace kavrin {

enum class PrivateToken {
  none,
  path,  // holds a path separator (also JSON-escaped or percent-encoded),
         // or starts with a home form ($HOME, ${HOME}, ~)
  file,  // a file name with a media or document extension
  host,  // a dotted host name, or a host with its port
};

// What a word is; the program's own words stay (report placeholders such as
// "%KAVRIN_INSTALL%/tools/yt-dlp", its plug-in "quicktime.zip/yt_dlp_plugins",
// media types such as "audio/mp4", rates such as "5.00MiB/s", "N/A").
PrivateToken classifyPrivateToken(std::string_view word);

// Whether a word without a dot can be a machine's name on the local network
// ("nas-keller", "NAS2"): one label of letters, digits and hyphens with a
// letter in it, and none of the small words a message puts where a host
// could stand ("the", "localhost", "einen"). Only where the text says a
// host stands does such a word count as one.
bool couldBeHostLabel(std::string_view word);

}  // namespace kavrin
