#pragma once

#include <QDialog>
#include <QString>

class AppButton;
class QLabel;

// Asked before the program ends while changes that no file could take are held only in memory
// (the lock could write them nowhere): they would go with the program. Modal over the whole
// application. Escape and the close button keep the program running, as "Vazgeç" does.
class HeldChangesDialog : public QDialog {
    Q_OBJECT

  public:
    enum Choice { keepRunning = 0, dropAndQuit };

    explicit HeldChangesDialog(const QString& fileName, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    AppButton* button(Choice choice) const;

  private:
    QLabel* message_;
    AppButton* keepRunning_;
    AppButton* dropAndQuit_;
};
