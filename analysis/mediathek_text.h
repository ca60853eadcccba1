#pragma once

// Text helpers shared by the ARD collection API reader and the ORF series
// page reader.

#include <string>
#include <string_view>

#include "net/web_url.h"

namespace kavrin {

// Splits at every white-space code point (the no-break space included),
// drops empty pieces and joins the rest with single blanks.
std::string cleanMediathekText(std::string_view text);

// "tatort-folge-12" gives "Tatort Folge 12": dashes become blanks, every
// word lower case with its first code point upper case.
std::string titleFromMediathekSlug(std::string_view slug);

// An absolute http or https image address (user information refused, a
// port allowed) with "{width}" set to 640, resolved against `base` when one
// is given; empty for anything else, so a relative address without a base
// gives nothing.
std::string normalizeMediathekImageURL(std::string_view raw, const WebURL* base);

}  // namespace kavrin
