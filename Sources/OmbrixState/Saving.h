#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "OmbrixCore/Foundation/StopRequest.h"
#include "OmbrixCore/Kdbx/Models.h"
#include "OmbrixState/DatabaseCodec.h"
#include "OmbrixState/FileStore.h"
#include "OmbrixState/WorkRunner.h"

// What the user wants done with unsaved changes when another program has changed their file
// since it was opened or last saved here.
struct ConflictChoice {
    enum class Action {
        // Nothing: the save is not made, the changes stay open.
        keepEditing,
        // The changes go to another file, which becomes the open one.
        saveElsewhere,
        // The changes replace the other program's version.
        overwrite,
        // The changes are dropped and the version on disk is opened.
        discardMine,
        // Nobody can be asked (the program is told to end): the changes go to a new file beside
        // the database, and neither version is lost.
        writeBeside,
    };
    Action action = Action::keepEditing;
    // For saveElsewhere: the file chosen.
    QString elsewhere;
    // Answered by the user, who was told what comes of it; false where nobody could be asked.
    bool chosenByUser = true;
};

// Asked, with the file's name, whenever a save meets such a change.
using ConflictResolver = std::function<ConflictChoice(const QString& fileName)>;

// Writing the open database to a file, and everything a save decides: the hold against every
// other Ombrix saving the same file, the look at the file and the question when another program
// changed it, the file of their own that changes go to when they can go nowhere else, what the
// status bar says meanwhile, the one gate that says what may run while a save runs and the one
// queue of what was asked for meanwhile. AppState owns it and hands it the work of its save
// operations; it knows nothing of the open document beyond what each call gives it. Main thread
// only, but for the work it runs on the work runner.
//
// A save runs while the window keeps answering (the work runner turns the main loop), so what
// the user does meanwhile comes to the gate, admits():
// - a change to the database (an edit, undo, redo, a sheet's confirm) and taking another file
//   (new, open, save as: their dialogs would hold the save's end) are refused: the caller says
//   why with refusal();
// - another save is dropped: the one running writes the same database;
// - locking (closing a database is a lock too), quitting and being told to end are kept, and the
//   strongest of those asked (ending, then quitting, then locking) is carried out once the save has
//   ended, on the next turn of the main loop, so that the save's own caller finishes first. Each of
//   them also hurries the save: one that gives way to the window is made again at full pace.
//   Quitting and ending also stop a wait for another Ombrix at once: the changes then go to a file
//   beside the database. From the moment the program is told to end, no save waits for another
//   Ombrix, until resumeWaiting() says that the program stays after all.
// A reload of the file (the user dropped their changes for the version on disk) goes through the
// same gate; the status bar and the refusal then say that the file is being read again.
class Saving final : public QObject {
    Q_OBJECT

  public:
    struct Dependencies {
        std::shared_ptr<DatabaseCodec> codec;
        std::shared_ptr<FileStore> files;
        std::shared_ptr<WorkRunner> work;
        std::function<Timestamp()> now;
        // Where changes go that fit nowhere beside the database; the user's own data folder
        // ($XDG_DATA_HOME/Ombrix) when empty.
        QString rescueFolder;
        // How long a save waits for another Ombrix saving the same file. Zero: a minute, or the
        // seconds in OMBRIX_SAVE_WAIT_SECONDS (1 to 60), which lets tests of the whole program
        // go past the limit without waiting a minute.
        std::chrono::seconds waitLimit{0};
    };

    enum class Asking { user, nobody };

    // What came of a save.
    struct Outcome {
        enum class Kind {
            // In the file asked for.
            saved,
            // The file changed elsewhere; the user chose another file, which now holds them.
            savedElsewhere,
            // The file changed elsewhere; the user dropped the changes for the version on disk.
            discarded,
            // In a new file beside the database (or in the user's data folder): nobody could be
            // asked, or the program was ending while another Ombrix held the file.
            keptBeside,
            // The file changed elsewhere; the user keeps editing. Nothing was written.
            keptEditing,
            // The file changed elsewhere and nobody could be asked. Nothing was written.
            notAsked,
        };
        Kind kind = Kind::saved;
        // Where the changes went: the file asked for, the one chosen, or the one beside.
        QString url;
        // The file as written, when it could be looked at afterwards.
        std::optional<FileStamp> stamp;
        // What could not be kept of who may reach the file.
        std::optional<QString> note;
        // Another program's change to the file was found.
        bool changedOnDisk = false;
        // keptBeside: the user chose it, and was told where; otherwise nobody was asked.
        bool chosenByUser = false;
    };

    // Whether a request may run while a save runs; see the class comment.
    enum class Request { change, otherFile, save, lock, quit, terminate };

    explicit Saving(Dependencies dependencies, QObject* parent = nullptr);
    ~Saving() override;

    // What the file must still be for a save to replace it unasked.
    struct Expected {
        // Its content's digest; empty: no file (or none known: any file there is asked about).
        QByteArray digest;
        // Whether a file that is gone is written anew. Where not (the user did not ask for this
        // very file), its disk may be out, the folder where it was mounted left behind, and a file
        // made there would be hidden once the disk is back: the save fails, saying why.
        bool mayBeGone = true;
    };
    // Writes `database` (a copy, so the caller may drop its own meanwhile) with `key` (which must
    // stay until the call returns) to `url`, unless its content is no longer `expected` (none:
    // whatever it is): a file only touched, or copied over with the same bytes, is no change.
    // Then the resolver is asked (with Asking::nobody, or once the program is ending, nobody is:
    // the changes go beside), again as often as yet another version comes. The look at the file
    // and its replacement are one step against every other Ombrix saving it, which waits
    // meanwhile. `pace`: whether the user works beside it (once the program is ending, nobody
    // does). Throws the engine's or the file's error. Where the changes were encrypted but went
    // into no file (it failed, or the user kept editing), `unwritten` receives them as encrypted.
    Outcome save(KdbxDatabase database, const KdbxKey& key, const QString& url,
                 const std::optional<Expected>& expected, Asking asking, WorkRunner::Pace pace,
                 const ConflictResolver& resolver, Bytes* unwritten = nullptr);
    // Writes to a file the user chose under a new name: whatever is there is replaced.
    Outcome saveAs(KdbxDatabase database, const KdbxKey& key, const QString& url);
    // Changes encrypted as their file would hold them, in a new file beside the database at
    // `url`, named for what it holds and when; where nothing can be written there, or the
    // database's file is not there, in the user's own data folder. Standard error says where they
    // went. Returns the new file's path; throws where even that fails, a FileError that says where
    // each place refused, and why.
    QString keepBeside(const Bytes& encrypted, const QString& url);
    // The changes encrypted as their file would hold them, at full pace.
    Bytes encrypted(KdbxDatabase database, const KdbxKey& key);
    // Reads a file's bytes back into a database with the key, on the work thread. The database
    // takes no change meanwhile, as during a save, and the status bar says the file is read.
    KdbxDatabase reload(const Bytes& file, const KdbxKey& key);

    // A save (or a reload) runs.
    bool isSaving() const { return depth_ > 0; }
    // What the status bar says while a save runs: "Kaydediliyor…", or that another Ombrix is
    // saving the file and the save waits for it; while a reload runs, that the file is read again.
    // None otherwise.
    std::optional<QString> status() const;

    // The save under way waits for another Ombrix saving the same file.
    bool isWaiting() const { return isSaving() && waiting_; }

    // The gate. True when the request may run now. Otherwise, for a kept request, `later` runs
    // once the save has ended (if it is the strongest asked). Asked without `later`, a kept
    // request still stops a wait, but carries nothing out.
    bool admits(Request request, std::function<void()> later = {});
    // What the user is told when a change or another file is refused: why, and until when. Once
    // the save has ended it holds no longer.
    QString refusal() const;
    // The program is ending: a save waiting for another Ombrix stops now, and none waits again.
    void stopWaiting();
    // The program was told to end and stays after all (nothing could take the changes): later
    // saves wait for another Ombrix again.
    void resumeWaiting();

  signals:
    void isSavingChanged();
    void statusChanged();

  private:
    enum class Work { save, reload };
    // Marks a save (or a reload) under way until it goes out of scope, however it ends, and says
    // so in the status bar meanwhile. Neither copied nor moved: one mark, one end.
    class SavingMark {
      public:
        SavingMark(Saving& saving, Work work);
        ~SavingMark();
        SavingMark(const SavingMark&) = delete;
        SavingMark& operator=(const SavingMark&) = delete;

      private:
        Saving& saving_;
        std::optional<Work> before_;
    };

    struct Replacement;

    Bytes encrypt(KdbxDatabase database, const KdbxKey& key, WorkRunner::Pace pace);
    Replacement replaceUnlessChanged(const QString& url, const Bytes& bytes,
                                     const std::optional<Expected>& expected);
    // The part of save() after the encryption: the look, the question, the write.
    Outcome writeOrAsk(const Bytes& bytes, const QString& url, const std::optional<Expected>& expected,
                       Asking asking, const ConflictResolver& resolver);
    void setWaiting(bool waiting);
    void ended();
    void carryOutKept();

    Dependencies deps_;
    int depth_ = 0;
    // What the innermost mark says it does.
    std::optional<Work> work_;
    bool waiting_ = false;
    // Raised for the save under way when it is to wait no more; raised for good once the program
    // is ending.
    StopFlag stop_{false};
    // Raised for the save under way when it may give way to nobody any more: what was asked
    // meanwhile (a lock, a quit) waits for it.
    StopFlag hurry_{false};
    bool ending_ = false;
    // The strongest request kept while the save ran, and what carries it out.
    std::optional<Request> kept_;
    std::function<void()> later_;
};
