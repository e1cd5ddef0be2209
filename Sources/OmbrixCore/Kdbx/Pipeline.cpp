#include "OmbrixCore/Kdbx/Pipeline.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

void Pipeline::Thread::start(std::function<void()> body) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    // The size the C library would give the thread, and a guard page below it.
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    size = std::max<std::size_t>(size, std::size_t{1} << 20);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped =
        mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) {
        const int error = errno;
        pthread_attr_destroy(&attributes);
        if (error == ENOMEM) throw std::bad_alloc();
        throw std::system_error(error, std::generic_category(), "thread stack");
    }
    int error = mprotect(mapped, page, PROT_NONE) == 0 ? 0 : errno;
    if (error == 0) error = pthread_attr_setstack(&attributes, static_cast<char*>(mapped) + page, size);
    try {
        body_ = std::make_unique<std::function<void()>>(std::move(body));
    } catch (...) {
        pthread_attr_destroy(&attributes);
        munmap(mapped, size + page);
        throw;
    }
    // pthread_create answers EAGAIN both when the system allows no more threads and when an
    // allocation of its own (the thread's TLS vector) failed; only the allocation sets errno to
    // ENOMEM on its way.
    errno = 0;
    if (error == 0) error = pthread_create(&id_, &attributes, &Thread::run, body_.get());
    const bool outOfMemory = error != 0 && errno == ENOMEM;
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        munmap(mapped, size + page);
        body_.reset();
        if (outOfMemory) throw std::bad_alloc();
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    stack_ = mapped;
    mapped_ = size + page;
}

void* Pipeline::Thread::run(void* body) {
    (*static_cast<std::function<void()>*>(body))();
    return nullptr;
}

void Pipeline::Thread::join() noexcept {
    if (stack_ == nullptr) return;
    pthread_join(id_, nullptr);
    munmap(stack_, mapped_);
    stack_ = nullptr;
    body_.reset();
}

void Pipeline::then(Work work, std::size_t capacity) {
    PartChannel* in = stages_.empty() ? nullptr : &stages_.back().out;
    Stage& stage = stages_.emplace_back(capacity);
    try {
        stage.thread.start([in, &stage, work = std::move(work)] {
            try {
                work(in, stage.out);
                stage.out.close(false);
            } catch (const PartChannel::UpstreamFailed&) {
                stage.out.close(true);
            } catch (...) {
                // A failure of any kind, an allocation among them, is this stage's error: never
                // an exception leaving the thread, which would end the program.
                stage.error = std::current_exception();
                // The stage before runs on to its end: its error, if any, comes first.
                if (in != nullptr) in->abandon();
                stage.out.close(true);
            }
        });
    } catch (...) {
        stages_.pop_back();
        throw;
    }
}

void Pipeline::endInOrder(std::exception_ptr own, bool done) {
    // Each stage runs on to its end (its own error needs the whole input) once nobody reads its
    // output; only then may the stage before it be told the same.
    for (auto stage = stages_.rbegin(); stage != stages_.rend(); ++stage) {
        stage->out.abandon();
        if (stage->thread.joinable()) stage->thread.join();
    }
    for (const Stage& stage : stages_) {
        if (stage.error) std::rethrow_exception(stage.error);
    }
    if (own) std::rethrow_exception(own);
    if (!done) throw PartChannel::UpstreamFailed{};
}

Pipeline::~Pipeline() {
    for (Stage& stage : stages_) stage.out.abandon();
    for (Stage& stage : stages_) {
        if (stage.thread.joinable()) stage.thread.join();
    }
}
