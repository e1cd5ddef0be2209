/*
 * Adapts an AutoTypeService to the AutoTypeRunner interface, passing sequences through as standard
 * strings and turning the service's optional error into its description text. Each call resolves
 * the service anew, and a single stored connection forwards waiting changes.
 */
#include "OmbrixState/AutoTypeRunner.h"

#include "OmbrixServices/Services/AutoTypeError.h"
#include "OmbrixServices/Services/AutoTypeService.h"

AutoTypeService& ServiceAutoTypeRunner::service() const {
    // Resolved at every call, so a runner given no service follows whatever shared() returns at
    // that moment.
    return service_ ? *service_ : AutoTypeService::shared();
}

void ServiceAutoTypeRunner::run(const QString& sequence, const KdbxEntry& entry, Completion done) {
    service().perform(sequence.toStdString(), entry,
                      [done = std::move(done)](std::optional<AutoTypeError> error) {
                          if (error) {
                              done(QString::fromStdString(error->description()));
                          } else {
                              done(std::nullopt);
                          }
                      });
}

void ServiceAutoTypeRunner::cancel() {
    service().cancel();
}

ServiceAutoTypeRunner::~ServiceAutoTypeRunner() {
    QObject::disconnect(following_);
}

void ServiceAutoTypeRunner::followWaiting(Waiting waiting) {
    // Dropping the earlier connection first means only the newest callback is told.
    QObject::disconnect(following_);
    AutoTypeService& typing = service();
    following_ = QObject::connect(&typing, &AutoTypeService::waitingForChanged, &typing,
                                  [&typing, waiting = std::move(waiting)] {
                                      // An empty callback is skipped rather than called.
                                      if (waiting) waiting(typing.waitingFor());
                                  });
}
