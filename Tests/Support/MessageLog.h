/*
 * Installs its own Qt message handler while a log lives and puts back the one it replaced
 * afterwards; messages land in one static list that every instance shares, emptied when a log
 * starts.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace probe {

// Collects the messages written with qDebug/qWarning while it lives.
class MessageLog {
  public:
    MessageLog() : previous_(qInstallMessageHandler(&MessageLog::handle)) { lines().clear(); }
    ~MessageLog() { qInstallMessageHandler(previous_); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }

  private:
    // Keeps only the text; the type and context are dropped, and the previous handler is not
    // called.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    }
    QtMessageHandler previous_;
};

}  // namespace probe
