#include "OmbrixState/WorkRunner.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include "OmbrixCore/Foundation/Precondition.h"

namespace {

// The work gives way to the window's thread whenever both want the processor, and so does every
// thread it starts (the key derivation's lanes, and the compression pool's threads when it is the
// first to compress), since a thread inherits its maker's priority. At
// the same priority, a save of 10,000 entries took the processor from the window as the user typed
// into it: with one core to share, each letter showed some 40 ms later than without a save.
// Lowering one's own priority needs no privilege (and cannot be undone without one: hence a thread
// of its own for each piece of work); where it fails, the work runs as before. The step is taken
// from where the program runs (a thread starts at its maker's niceness): set outright, a program
// started at nice 15 would have its save raised above the window, or not lowered at all.
void giveWayToTheWindow() {
    constexpr int step = 10;
    constexpr int lowest = 19;
    const id_t thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, thread);
    if (own == -1 && errno != 0) return;
    (void)::setpriority(PRIO_PROCESS, thread, std::min(own + step, lowest));
}

}  // namespace

struct ThreadWorkRunner::Job {
    StopFlag stop{false};
    std::exception_ptr failure;
    std::thread thread;
    Done done;
};

ThreadWorkRunner::ThreadWorkRunner() = default;

ThreadWorkRunner::~ThreadWorkRunner() {
    abandon();
}

void ThreadWorkRunner::start(Work work, Done done, QObject* context) {
    OMBRIX_PRECONDITION(!job_, "one piece of work at a time");
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    const QPointer<QObject> receiver(context);
    try {
        job->thread = std::thread([this, job, work = std::move(work), receiver] {
            try {
                work(job->stop);
            } catch (...) {
                job->failure = std::current_exception();
            }
            // The receiver lives until the work is joined (its owner abandons it first).
            QMetaObject::invokeMethod(
                receiver.data(), [this, job] { finish(job); }, Qt::QueuedConnection);
        });
    } catch (...) {
        // No thread to be had: the failure is the work's result, told at once.
        Done told = std::move(job->done);
        told(std::current_exception());
        return;
    }
    job_ = std::move(job);
}

void ThreadWorkRunner::finish(const std::shared_ptr<Job>& job) {
    // Abandoned meanwhile.
    if (job_ != job) return;
    job->thread.join();
    job_.reset();
    Done done = std::move(job->done);
    done(job->failure);
}

void ThreadWorkRunner::runAndWait(const Work& work, Pace pace) {
    OMBRIX_PRECONDITION(!job_, "one piece of work at a time");
    StopFlag stop{false};
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread thread([&] {
        if (pace == Pace::behindTheWindow) giveWayToTheWindow();
        try {
            work(stop);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input is taken as it comes: held back, the X server's key events came through late and
    // short of their first characters.
    loop.exec();
    thread.join();
    if (failure) std::rethrow_exception(failure);
}

bool ThreadWorkRunner::isRunning() const {
    return job_ != nullptr;
}

void ThreadWorkRunner::stop() {
    if (job_) job_->stop = true;
}

void ThreadWorkRunner::abandon() {
    if (!job_) return;
    const std::shared_ptr<Job> job = std::move(job_);
    job->stop = true;
    job->thread.join();
}

void InlineWorkRunner::start(Work work, Done done, QObject* context) {
    (void)context;
    const StopFlag stop{false};
    std::exception_ptr failure;
    try {
        work(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    done(failure);
}

void InlineWorkRunner::runAndWait(const Work& work, Pace pace) {
    (void)pace;
    const StopFlag stop{false};
    work(stop);
}
