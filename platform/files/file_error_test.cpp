#include "platform/files/file_error.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace kavrin {
namespace {

// What the user reads when the drive refuses a change: the cause in words,
// what stays as it was and what to do, never the system's text, which
// stays below for the details; a text of ours, or one worded already,
// stays as it is.
TEST(WordedDriveFailure, NamesTheCauseAndWhatToDoAndKeepsTheSystemTextForTheDetails) {
  const struct {
    int err;
    const char* message;
  } cases[] = {
      {ENOSPC,
       "Das Laufwerk ist voll; die Datei bleibt, wo sie ist. Gib Speicherplatz frei und versuche es dann erneut."},
      {EDQUOT,
       "Das Laufwerk ist voll; die Datei bleibt, wo sie ist. Gib Speicherplatz frei und versuche es dann erneut."},
      {EROFS,
       "Das Laufwerk ist schreibgeschützt; die Datei bleibt, wo sie ist. Wähle ein beschreibbares Laufwerk oder hebe "
       "den Schreibschutz auf."},
      {EACCES,
       "Dir fehlen die Schreibrechte in diesem Ordner; die Datei bleibt, wo sie ist. Prüfe die Rechte des Ordners und "
       "versuche es dann erneut."},
      {ENOENT,
       "Die Datei oder ihr Ordner wurde inzwischen verschoben, umbenannt oder gelöscht; die Datei bleibt, wo sie ist. "
       "Aktualisiere die Bibliothek und versuche es dann erneut."},
      {EIO,
       "Das Laufwerk meldet einen Lese- oder Schreibfehler; die Datei bleibt, wo sie ist. Prüfe das Laufwerk und "
       "versuche es dann erneut."},
      {EOPNOTSUPP,
       "Dieses Laufwerk kann nicht sicher umbenennen; die Datei bleibt, wo sie ist. Benenne es im Dateimanager um "
       "oder nutze ein anderes Laufwerk."},
      {EBUSY,
       "Das Laufwerk hat die Änderung abgelehnt; die Datei bleibt, wo sie ist. Die Details nennen die Antwort des "
       "Laufwerks."},
  };
  for (const auto& c : cases) {
    // As the trash writes it: the operation, the path, the system's words.
    const Error system = systemFileError("write", "/media/stick/.Trash-0/info/del2.mp4.trashinfo", c.err);
    const Error failure = wrapFileError("Papierkorb: " + system.message(), system);
    const Error worded = wordedDriveFailure(failure, "die Datei bleibt, wo sie ist");
    EXPECT_EQ(worded.message(), c.message) << c.err;
    EXPECT_EQ(worded.details(), failure.message()) << c.err;
    EXPECT_EQ(worded.systemErrno(), c.err) << "the cause stays reachable";
    EXPECT_EQ(worded.message().find("/media"), std::string::npos);
    // Worded once is worded for good.
    EXPECT_EQ(wordedDriveFailure(worded, "der Ordner behält seinen Namen").message(), c.message);
  }

  const Error ours = plainFileError("Die Datei liegt außerhalb des Bibliotheksordners.");
  EXPECT_EQ(wordedDriveFailure(ours, "die Datei bleibt, wo sie ist").message(), ours.message());
  EXPECT_EQ(ours.details(), "");
  const Error readOnly = readOnlyDriveError("die Datei behält ihren Namen");
  EXPECT_EQ(wordedDriveFailure(readOnly, "die Datei bleibt, wo sie ist").message(),
            "Das Laufwerk ist schreibgeschützt; die Datei behält ihren Namen."
            " Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.");
  EXPECT_TRUE(isReadOnlyVolume(readOnly));
  const Error taken = nameTakenError("Dieser Dateiname ist bereits vorhanden.");
  EXPECT_EQ(wordedDriveFailure(taken, "die Datei behält ihren Namen").message(), taken.message());
}

}  // namespace
}  // namespace kavrin
