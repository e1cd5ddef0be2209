#pragma once

#include <functional>
#include <optional>

#include <QMetaObject>
#include <QString>

#include "OmbrixCore/Kdbx/Models.h"

// Types an entry into the target application. A run goes on while the main loop keeps turning.
class AutoTypeRunner {
  public:
    // Called once when the run ends: with the failure's Turkish text, or none after success.
    using Completion = std::function<void(std::optional<QString> error)>;

    virtual ~AutoTypeRunner() = default;

    // Fills the sequence's placeholders from the entry and types the steps. `done` may be
    // called before run() returns (a run with nothing to type) or later from the main loop.
    virtual void run(const QString& sequence, const KdbxEntry& entry, Completion done) = 0;
    // Stops a run under way at its next step; its completion may still be called.
    virtual void cancel() = 0;

    // Told the window a run types into once the run has waited a while (the target is slow to read
    // its keys, say), and none when the run no longer waits (it has ended). From now on, in place
    // of anything given before.
    using Waiting = std::function<void(std::optional<QString> window)>;
    virtual void followWaiting(Waiting waiting) { (void)waiting; }
};

class AutoTypeService;

// An auto-type service: the one given, else the process's (looked up at every use).
class ServiceAutoTypeRunner final : public AutoTypeRunner {
  public:
    explicit ServiceAutoTypeRunner(AutoTypeService* service = nullptr) : service_(service) {}
    ServiceAutoTypeRunner(const ServiceAutoTypeRunner&) = delete;
    ServiceAutoTypeRunner& operator=(const ServiceAutoTypeRunner&) = delete;
    ~ServiceAutoTypeRunner() override;

    void run(const QString& sequence, const KdbxEntry& entry, Completion done) override;
    void cancel() override;
    void followWaiting(Waiting waiting) override;

  private:
    AutoTypeService& service() const;

    AutoTypeService* service_;
    QMetaObject::Connection following_;
};
