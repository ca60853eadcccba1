/*
 * Builds the question in two independent steps: one function turns the download count, the save
 * setting and the language into plain strings, and the other puts such strings into a GTK dialog.
 * The first touches no GTK, so the wording can be checked without a display. The dialog is
 * returned unshown, and its buttons report the response ids from the header.
 */
#include "window/close_question.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

namespace kavrin {

CloseQuestionTexts closeQuestionTexts(const CloseWithoutPageQuestion& question, bool english) {
  const int n = question.runningDownloads;
  // Stays empty when no download ran, so the text then starts directly with the choice. With n = 1
  // the singular sentence is used, with n = 3 the plural one; both end in a space because the next
  // sentence is appended as it is.
  std::string running;
  if (english) {
    if (n == 1) running = "1 download was running when the window was closed; it is paused now. ";
    if (n > 1) running = fmt::format("{} downloads were running when the window was closed; they are paused now. ", n);
    return {
        .title = "KAVRIN's display is not responding.",
        .text = running + "You can wait for the display, or quit KAVRIN now. " +
                (question.saveQueue ? "Quitting keeps finished files and saves the queue; paused downloads can be "
                                      "started again after the restart."
                                    : "Quitting keeps finished files; the queue is not saved because saving is "
                                      "switched off."),
        .waitLabel = "_Wait",
        .quitLabel = "_Quit",
    };
  }
  if (n == 1) running = "1 Download lief beim Schließen des Fensters; er ist jetzt angehalten. ";
  if (n > 1) running = fmt::format("{} Downloads liefen beim Schließen des Fensters; sie sind jetzt angehalten. ", n);
  return {
      .title = "Die Anzeige von KAVRIN antwortet nicht.",
      .text = running + "Du kannst auf die Anzeige warten oder KAVRIN jetzt beenden. " +
              (question.saveQueue ? "Beim Beenden bleiben fertige Dateien erhalten und die Warteschleife wird "
                                    "gespeichert; angehaltene Downloads können nach dem Neustart wieder gestartet "
                                    "werden."
                                  : "Beim Beenden bleiben fertige Dateien erhalten; die Warteschleife wird nicht "
                                    "gespeichert, weil das Speichern ausgeschaltet ist."),
      .waitLabel = "_Warten",
      .quitLabel = "_Beenden",
  };
}

GtkWidget* makeCloseQuestionDialog(GtkWindow* parent, const CloseQuestionTexts& texts) {
  // The texts go through "%s" because GTK takes this argument as a printf format, and a percent
  // sign in a text would otherwise be read as a conversion. There are no stock buttons, so the two
  // added below are the only ones.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", texts.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.quitLabel.c_str(), kCloseQuestionQuit);
  GtkWidget* wait = gtk_dialog_add_button(GTK_DIALOG(dialog), texts.waitLabel.c_str(), kCloseQuestionWait);
  // Enter waits: the choice that keeps everything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kCloseQuestionWait);
  // Enter activates a focused button before the default one, so Wait needs the focus as well as
  // the default response.
  gtk_widget_grab_focus(wait);
  gtk_window_set_title(GTK_WINDOW(dialog), "KAVRIN");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_widget_set_name(dialog, "kavrin-close-question");
  return dialog;
}

}  // namespace kavrin
