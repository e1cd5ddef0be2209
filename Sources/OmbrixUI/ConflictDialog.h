#pragma once

#include <QDialog>
#include <QString>

class AppButton;
class QLabel;

// Asked when a save meets a file that another program changed since it was opened or last saved
// here: what becomes of the changes. Modal over the whole application, so that nothing else
// starts a save while it waits.
class ConflictDialog : public QDialog {
    Q_OBJECT

  public:
    enum Choice { keepEditing = 0, saveElsewhere, overwrite, discardMine, writeBeside };
    // Asked while the user edits, on the way to another file or out of the program, or over the
    // locked window while the save before the lock ends: then nothing may show the database again,
    // so the last button keeps the changes in a file of their own beside the database instead of
    // going back to them (Escape and the close button leave them unsaved, which the lock puts in
    // such a file too). Only while editing does dropping the changes open the version on disk.
    enum class When { editing, leaving, locking };

    explicit ConflictDialog(const QString& fileName, When when = When::editing, QWidget* parent = nullptr);

    // Closes the dialog as if the changes were to be kept in a file of their own: when the
    // program is told to end while it waits, nothing may be lost and nobody can answer.
    void answerForTermination() { done(writeBeside); }

    QLabel* message() const { return message_; }
    // The button of a choice; in the locking form, keepEditing and writeBeside name the same one.
    AppButton* button(Choice choice) const;

  private:
    QLabel* message_;
    AppButton* saveElsewhere_;
    AppButton* overwrite_;
    AppButton* discardMine_;
    AppButton* keepEditing_;
};
