#pragma once

// Completing a broadcaster collection that yt-dlp's detailed analysis gave
// back incomplete (fewer entries than declared, or entries without a usable
// address): the flat listing says which episodes exist and in which order,
// the detailed entries are matched to it, every missing episode is analysed
// on its own, and the answer is the whole collection or COLLECTION_INCOMPLETE
// with a German reason. A partly listed collection never reaches the queue.
//
// The media probe (not in single-item mode) calls
// mediathekCollectionNeedsRecovery on the payload it parsed and, when that
// holds, answers exactly what recoverMediathekCollection answers, with
// probeCompleteMediathekListing as the listing operation, itself in
// single-item mode as the single operation and the end of the analysis's
// token as the cancelled test.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/link_analysis.h"
#include "base/cancel_token.h"
#include "media/analysis_payload.h"

namespace kavrin {

// Detail texts of COLLECTION_INCOMPLETE.
inline constexpr std::string_view kRecoveryListingFailed =
    "Die vollständige Folgenliste konnte nicht abgerufen werden.";
inline constexpr std::string_view kRecoveryCountChanged =
    "Die Anzahl der Folgen hat sich zwischen Detailanalyse und Folgenliste geändert.";
inline constexpr std::string_view kRecoveryEntryWithoutAddress =
    "Die Folgenliste enthält einen Eintrag ohne auflösbare Adresse.";
inline constexpr std::string_view kRecoveryDuplicateEntries =
    "Die Folgenliste enthält mehrdeutige oder doppelte Einträge.";
inline constexpr std::string_view kRecoveryContradictingIdentity =
    "Widersprüchliche Folgenidentität in der Detailanalyse.";
inline constexpr std::string_view kRecoveryEntryMissing =
    "Eine analysierte Folge fehlt in der vollständigen Folgenliste.";
inline constexpr std::string_view kRecoveryMatchedTwice = "Eine Folge wurde in der Detailanalyse mehrfach zugeordnet.";
inline constexpr std::string_view kRecoveryWrongItem = "Die Einzelanalyse lieferte nicht die angeforderte Folge.";
inline constexpr std::string_view kRecoveryCanceled = "Analyse abgebrochen.";
inline constexpr std::string_view kRecoveryEpisodeFailed = "Die Detailanalyse dieser Folge ist fehlgeschlagen.";

// A playlist of a known broadcaster (not an ORF multi-part video) with fewer
// entries than its playlist_count, or with an entry without a playable page.
bool mediathekCollectionNeedsRecovery(const mediaProbePayload& payload);

// "id:" + the trimmed id and "url:" + the playable page, each when not empty.
std::vector<std::string> collectionEntryKeys(const mediaProbePayload& parent, const mediaProbePayload& entry);

using CollectionListingOperation = std::function<LinkAnalysisResult(const std::string& link)>;
using CollectionSingleOperation = std::function<LinkAnalysisResult(const std::string& webpage)>;
using CollectionCanceledTest = std::function<bool()>;

// The detailed payload with its entries replaced by the listing's, in its
// order, each as detailed as possible; an episode whose own analysis failed
// keeps the listing's data and carries its error (EntryError). Any
// inconsistency gives COLLECTION_INCOMPLETE; a cancellation gives neither a
// payload nor a source error. Episodes run one at a time.
LinkAnalysisResult recoverMediathekCollection(std::string_view link, const CollectionListingOperation& listing,
                                              const CollectionSingleOperation& single,
                                              const CollectionCanceledTest& canceled,
                                              const mediaProbePayload& detailed);

// "--ignore-config", "--skip-download", "--flat-playlist",
// "--dump-single-json", the script-runtime arguments, the link.
std::vector<std::string> completeMediathekListingArgs(std::string_view link,
                                                      const std::vector<std::string>& runtimeArgs);

// The flat listing through the analysis runner, bound to the analysis's
// token; usable only when yt-dlp ran without error, the analysis was not
// cancelled and the output parses.
LinkAnalysisResult probeCompleteMediathekListing(const AnalysisToolRuns& runs, std::string_view link,
                                                 const CancelToken& parent = {});

}  // namespace kavrin
