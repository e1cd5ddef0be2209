#include "ProgramSession.h"

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include "OmbrixState/PreferencesStore.h"
#include "Support/Fixtures.h"
#include "Support/X11/X11TestClient.h"

ProgramSession::ProgramSession(const QVariantMap& preferences, const QString& databaseFolder) {
    if (!home_.isValid()) return;
    const QDir folder(databaseFolder.isEmpty() ? home_.path() : home_.filePath(databaseFolder));
    if (!QDir().mkpath(folder.path())) return;
    database_ = folder.filePath(QStringLiteral("kasa.kdbx"));
    config_ = home_.filePath(QStringLiteral(".config"));
    if (!QFile::copy(QString::fromStdString(testsupport::fixturePath(programFixture::file).string()),
                     database_))
        return;
    {
        SettingsPreferencesStore store(config_ + QStringLiteral("/Ombrix/Ombrix.conf"));
        store.setValue(QStringLiteral("recentDatabaseBookmark"), database_.toUtf8());
        for (auto it = preferences.begin(); it != preferences.end(); ++it)
            store.setValue(it.key(), it.value());
    }
    ready_ = true;
}

ProgramSession::~ProgramSession() {
    if (isRunning()) {
        program_.kill();
        program_.waitForFinished(10000);
    }
}

bool ProgramSession::start(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (auto it = environment_.begin(); it != environment_.end(); ++it)
        environment.insert(it.key(), it.value());
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.setWorkingDirectory(home_.path());
    if (fileSizeLimit_) {
        const rlimit limit{*fileSizeLimit_, *fileSizeLimit_};
        // In the child, before the program runs; the disposition of its signals is the test's.
        program_.setChildProcessModifier([limit] { ::setrlimit(RLIMIT_FSIZE, &limit); });
    } else {
        program_.setChildProcessModifier({});
    }
    program_.start(QStringLiteral(OMBRIX_PROGRAM), arguments);
    return program_.waitForStarted(30000);
}

bool ProgramSession::waitForExit(int timeoutMs) {
    return spinUntil([&] { return program_.state() == QProcess::NotRunning; }, timeoutMs);
}
