/*
 * Sorts a caught failure by rethrowing it and picks what the user is told for each type: a stop
 * gives none, memory and system failures get sentences of their own, and any other exception
 * passes on its own text. The two join functions put reasons side by side, one after the other.
 */
#include "OmbrixState/FailureText.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "OmbrixCore/Foundation/StopRequest.h"

std::optional<QString> describeFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const Stopped&) {
        // Asked for: nothing to tell.
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Bellek yetersiz; işlem tamamlanamadı.");
    } catch (const std::system_error& error) {
        // A thread or another resource the system would not give (the engine starts threads
        // for every load): its own words are English and say nothing to the user.
        const int code = error.code().value();
        // Only EAGAIN or ENOMEM counts as a refused resource; any other code is named by its
        // symbolic errno name, or "?" where the system has none.
        return code == EAGAIN || code == ENOMEM
                   ? QStringLiteral(
                         "İşlem tamamlanamadı: sistem yeni bir iş parçacığı başlatamadı "
                         "(kaynak sınırına ulaşıldı). Biraz sonra yeniden deneyin ya da "
                         "başka programları kapatın.")
                   : QStringLiteral("İşlem tamamlanamadı: beklenmeyen bir sistem hatası (%1).")
                         .arg(QString::fromLatin1(::strerrorname_np(code) ? ::strerrorname_np(code) : "?"));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Beklenmeyen bir hata oluştu.");
    }
}

std::optional<QString> joined(const std::optional<QString>& first, const std::optional<QString>& second) {
    // If either reason is missing, the other is returned unchanged; if both are missing, none.
    if (!first || !second) return first ? first : second;
    return *first + u' ' + *second;
}

std::optional<QString> joinedOnce(const std::optional<QString>& first, const std::optional<QString>& second) {
    // The test is a substring match: with first "X refused. Y" and second "Y", only first is
    // returned.
    return first && second && first->contains(*second) ? first : joined(first, second);
}
