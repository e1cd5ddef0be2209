/*
 * Reads each setting once in the constructor from a PreferencesStore, then writes each assignment
 * back to it. Helpers that turn a QVariant into an optional value accept both typed values and the
 * INI text forms of them, and each setting falls back to its own default where its helper gives
 * none. Setters go through assign, which always writes and reports whether the value changed, so
 * signals fire only on real changes. The clipboard time-out is also passed to the sink at
 * construction and on every set. Kept-changes records have no cached field: they are read fresh
 * after a refresh, written as UTF-8 JSON bytes, and guarded by one shared store hold.
 */
#include "OmbrixState/Preferences.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QMetaType>
#include <QStringList>
#include <QVariantHash>

#include "OmbrixServices/Services/AutoTypeService.h"
#include "OmbrixServices/Services/ClipboardService.h"

namespace {

// The names each setting is stored under; a renamed key finds nothing stored, so that setting
// falls back to its default.
const QString keyClipboardTimeout = QStringLiteral("clipboardTimeout");
const QString keySortColumn = QStringLiteral("sortColumn");
const QString keySortAscending = QStringLiteral("sortAscending");
const QString keyDefaultAutoTypeSequence = QStringLiteral("defaultAutoTypeSequence");
const QString keyHotKeyCode = QStringLiteral("hotKeyCode");
const QString keyHotKeyModifiers = QStringLiteral("hotKeyModifiers");
const QString keyRecentDatabaseBookmark = QStringLiteral("recentDatabaseBookmark");
const QString keyGeneratorOptions = QStringLiteral("generatorOptions");
const QString keyKeptChanges = QStringLiteral("keptChanges");

// Bool and Char are not listed, so a Bool variant is never read as a number through this test.
bool isIntegerType(int type) {
    switch (type) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

bool isFloatType(int type) {
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

// Text is trimmed, so " 12 " reads as 12; text that is not a number, and every other type, gives
// none.
std::optional<double> readNumber(const QVariant& v) {
    const int type = v.typeId();
    if (isIntegerType(type) || isFloatType(type)) return v.toDouble();
    if (isText(v)) {
        bool ok = false;
        const double value = v.toString().trimmed().toDouble(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

// An integral value: integers, floating-point numbers without a fraction, or their text.
std::optional<std::int64_t> readInteger(const QVariant& v) {
    const int type = v.typeId();
    // Unsigned values are compared with the signed maximum before the cast, so a stored
    // 18446744073709551615 gives none instead of a negative number.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt) {
        const qulonglong value = v.toULongLong();
        if (value > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (isIntegerType(type)) return v.toLongLong();
    std::optional<double> number;
    if (isFloatType(type)) {
        number = v.toDouble();
    } else if (isText(v)) {
        bool ok = false;
        const QString text = v.toString().trimmed();
        // Text is tried as an integer first, so "9007199254740993" keeps its last digit, which the
        // double path would round off.
        const qlonglong value = text.toLongLong(&ok);
        if (ok) return value;
        // Then as a double: "1e3" reads as 1000, while "12.5" is turned away below by the fraction
        // test.
        const double d = text.toDouble(&ok);
        if (ok) number = d;
    }
    // 2^63 is the first double past the signed 64-bit range.
    if (number && std::isfinite(*number) && std::trunc(*number) == *number &&
        *number >= -9.2233720368547758e18 && *number < 9.2233720368547758e18) {
        return static_cast<std::int64_t>(*number);
    }
    return std::nullopt;
}

// A Boolean, the number 0 or 1, or the text QSettings writes for a Boolean.
std::optional<bool> readBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isText(v)) {
        const QString text = v.toString().trimmed();
        // The match is exact, so "True" goes on to the number test and gives none.
        if (text == u"true") return true;
        if (text == u"false") return false;
    }
    // Only 0 and 1 count: 1.0 and the text "1" give true, and 2 gives none.
    if (isIntegerType(v.typeId()) || isFloatType(v.typeId()) || isText(v)) {
        if (const std::optional<double> n = readNumber(v)) {
            if (*n == 0) return false;
            if (*n == 1) return true;
        }
    }
    return std::nullopt;
}

// A text, or a number in its text form. INI splits an unquoted text at its commas; the parts
// are joined back.
std::optional<QString> readText(const QVariant& v) {
    if (isText(v)) return v.toString();
    // A number takes its text form, so a stored 42 gives "42".
    if (isIntegerType(v.typeId()) || isFloatType(v.typeId())) return v.toString();
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return std::nullopt;
}

// A hash is copied into a map. Any other type, text included, gives none, so generator options
// stored as text fall back to their defaults.
std::optional<QVariantMap> readMap(const QVariant& v) {
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

// Rejects NaN, infinities, zero and negatives; the caller puts defaultClipboardTimeout in their
// place.
bool validTimeout(double seconds) {
    return std::isfinite(seconds) && seconds > 0;
}

std::optional<quint32> readHotKeyValue(const QVariant& v) {
    const std::optional<std::int64_t> value = readInteger(v);
    // Values outside 0…4294967295 give none, so a stored "-1" leaves the default in place.
    if (!value || *value < 0 || *value > std::numeric_limits<quint32>::max()) return std::nullopt;
    return static_cast<quint32>(*value);
}

// Lengths are clamped rather than rejected: 0 becomes 1 and 500 becomes 128.
std::int64_t clampedLength(std::int64_t length) {
    return std::clamp(length, Preferences::minimumGeneratorLength, Preferences::maximumGeneratorLength);
}

}  // namespace

Preferences::Preferences(std::unique_ptr<PreferencesStore> store, TimeoutSink clipboardTimeoutSink,
                         QObject* parent)
    : QObject(parent), store_(std::move(store)), clipboardTimeoutSink_(std::move(clipboardTimeoutSink)) {
    // Each key is read on its own, so one unreadable value resets only its own setting. Nothing is
    // written back here.
    sortColumn_ = readText(store_->value(keySortColumn)).value_or(QStringLiteral("title"));
    sortAscending_ = readBool(store_->value(keySortAscending)).value_or(true);
    const std::optional<double> timeout = readNumber(store_->value(keyClipboardTimeout));
    clipboardTimeout_ = timeout && validTimeout(*timeout) ? *timeout : defaultClipboardTimeout;
    defaultAutoTypeSequence_ =
        readText(store_->value(keyDefaultAutoTypeSequence))
            .value_or(QString::fromUtf8(AutoTypeService::defaultSequence.data(),
                                        static_cast<qsizetype>(AutoTypeService::defaultSequence.size())));
    hotKeyCode_ = readHotKeyValue(store_->value(keyHotKeyCode)).value_or(defaultHotKeyCode);
    hotKeyModifiers_ = readHotKeyValue(store_->value(keyHotKeyModifiers)).value_or(defaultHotKeyModifiers);
    const QVariant bookmark = store_->value(keyRecentDatabaseBookmark);
    // Only bytes are taken; text or any other type leaves the bookmark at none.
    if (bookmark.typeId() == QMetaType::QByteArray) recentDatabaseBookmark_ = bookmark.toByteArray();
    generatorOptions_ =
        decode(store_->value(keyGeneratorOptions)).value_or(PasswordGenerator::Options::defaults());
    // The sink is called last, with the final value, even when that value is the default.
    if (clipboardTimeoutSink_) clipboardTimeoutSink_(clipboardTimeout_);
}

// Every assignment is written, also of an unchanged value, so that the store holds what was set
// last; the caller notifies only when the value changed, which this returns.
template <class T>
bool Preferences::assign(T& field, const T& value, const QString& key, const QVariant& stored) {
    // Compared before the overwrite, so the result reflects the earlier value.
    const bool changed = value != field;
    field = value;
    store_->setValue(key, stored);
    return changed;
}

void Preferences::setClipboardTimeout(double seconds) {
    // An invalid value is replaced before it is stored: setting -3 stores 12 and signals only if
    // the time-out was not already 12.
    if (!validTimeout(seconds)) seconds = defaultClipboardTimeout;
    const bool changed = assign(clipboardTimeout_, seconds, keyClipboardTimeout, seconds);
    // The sink hears every assignment, changed or not.
    if (clipboardTimeoutSink_) clipboardTimeoutSink_(seconds);
    if (changed) emit clipboardTimeoutChanged();
}

void Preferences::setSortColumn(const QString& column) {
    if (assign(sortColumn_, column, keySortColumn, column)) emit sortColumnChanged();
}

void Preferences::setSortAscending(bool ascending) {
    if (assign(sortAscending_, ascending, keySortAscending, ascending)) emit sortAscendingChanged();
}

void Preferences::setDefaultAutoTypeSequence(const QString& sequence) {
    if (assign(defaultAutoTypeSequence_, sequence, keyDefaultAutoTypeSequence, sequence))
        emit defaultAutoTypeSequenceChanged();
}

void Preferences::setHotKeyCode(quint32 code) {
    if (assign(hotKeyCode_, code, keyHotKeyCode, static_cast<qlonglong>(code))) {
        emit hotKeyCodeChanged();
        // The combined signal follows the single one, so a listener on hotKeyChanged sees both
        // halves already stored.
        emit hotKeyChanged();
    }
}

void Preferences::setHotKeyModifiers(quint32 modifiers) {
    if (assign(hotKeyModifiers_, modifiers, keyHotKeyModifiers, static_cast<qlonglong>(modifiers))) {
        emit hotKeyModifiersChanged();
        emit hotKeyChanged();
    }
}

void Preferences::setHotKey(quint32 code, quint32 modifiers) {
    const bool codeChanged = assign(hotKeyCode_, code, keyHotKeyCode, static_cast<qlonglong>(code));
    const bool modifiersChanged =
        assign(hotKeyModifiers_, modifiers, keyHotKeyModifiers, static_cast<qlonglong>(modifiers));
    // Signals run in a fixed order: code, then modifiers, then the combined one, at most once
    // each.
    if (codeChanged) emit hotKeyCodeChanged();
    if (modifiersChanged) emit hotKeyModifiersChanged();
    if (codeChanged || modifiersChanged) emit hotKeyChanged();
}

void Preferences::setRecentDatabaseBookmark(const std::optional<QByteArray>& bookmark) {
    // Two nones, or equal bytes, count as unchanged, but a present bookmark is still written
    // again.
    const bool changed = bookmark != recentDatabaseBookmark_;
    recentDatabaseBookmark_ = bookmark;
    if (bookmark) {
        store_->setValue(keyRecentDatabaseBookmark, *bookmark);
    } else {
        store_->remove(keyRecentDatabaseBookmark);
    }
    if (changed) emit recentDatabaseBookmarkChanged();
}

std::vector<KeptChanges> Preferences::keptChanges() const {
    // Another Ombrix may have recorded its own since: a list written back from what this one read
    // earlier would lose them.
    store_->refresh();
    const QVariant stored = store_->value(keyKeptChanges);
    // Written as bytes, which the settings file keeps whole. A text (one written by hand) is read
    // too, but an unquoted one comes back split at its commas and joined with a space: a file name
    // with a comma in it would then be another.
    if (stored.typeId() == QMetaType::QByteArray)
        return KeptChanges::decode(QString::fromUtf8(stored.toByteArray()));
    // Any type that is neither bytes nor readable as text gives no records.
    if (const std::optional<QString> text = readText(stored)) return KeptChanges::decode(*text);
    return {};
}

std::shared_ptr<void> Preferences::holdKeptChanges() {
    // While any caller still keeps the returned pointer, the weak pointer yields it, so a nested
    // call never asks the store for its lock again. Once every copy is released, the next call
    // takes a new hold.
    if (std::shared_ptr<void> held = keptHold_.lock()) return held;
    std::shared_ptr<void> hold = store_->holdForUpdate();
    // Without a lock, still one hold: those taken inside it do not ask the store again.
    if (!hold) hold = std::make_shared<bool>(false);
    keptHold_ = hold;
    return hold;
}

// Nothing is cached and no signal is sent; keptChanges reads the records back from the store each
// time.
bool Preferences::setKeptChanges(const std::vector<KeptChanges>& records) {
    if (records.empty())
        store_->remove(keyKeptChanges);
    else
        store_->setValue(keyKeptChanges, KeptChanges::encode(records).toUtf8());
    // Reports the store's verdict on this write, so the result is false when the settings file
    // refused it.
    return store_->kept();
}

void Preferences::setGeneratorOptions(const PasswordGenerator::Options& options) {
    PasswordGenerator::Options bounded = options;
    // Clamping happens before assign, so the bounded options are both compared and stored: a
    // length of 0 is kept as 1.
    bounded.length = clampedLength(options.length);
    if (assign(generatorOptions_, bounded, keyGeneratorOptions, encode(bounded)))
        emit generatorOptionsChanged();
}

QVariantMap Preferences::encode(const PasswordGenerator::Options& options) {
    return {
        {QStringLiteral("length"), static_cast<qlonglong>(options.length)},
        {QStringLiteral("upper"), options.upper},
        {QStringLiteral("lower"), options.lower},
        {QStringLiteral("digits"), options.digits},
        {QStringLiteral("symbols"), options.symbols},
        {QStringLiteral("excludeAmbiguous"), options.excludeAmbiguous},
    };
}

std::optional<PasswordGenerator::Options> Preferences::decode(const QVariant& stored) {
    const std::optional<QVariantMap> map = readMap(stored);
    // An empty map gives none, so the whole options fall back to their defaults.
    if (!map || map->isEmpty()) return std::nullopt;
    const std::optional<std::int64_t> length = readInteger(map->value(QStringLiteral("length")));
    // A missing or non-integral length discards the whole map, readable switches included.
    if (!length) return std::nullopt;
    // Each switch that is missing or unreadable takes its own fallback: on, except
    // excludeAmbiguous.
    auto flag = [&](const char* key, bool fallback) {
        return readBool(map->value(QString::fromLatin1(key))).value_or(fallback);
    };
    PasswordGenerator::Options options;
    options.length = clampedLength(*length);
    options.upper = flag("upper", true);
    options.lower = flag("lower", true);
    options.digits = flag("digits", true);
    options.symbols = flag("symbols", true);
    options.excludeAmbiguous = flag("excludeAmbiguous", false);
    return options;
}

Preferences& Preferences::shared() {
    // Lives as long as the process, like the clipboard service it feeds.
    static Preferences* instance =
        new Preferences(std::make_unique<SettingsPreferencesStore>(),
                        [](double seconds) { ClipboardService::shared().setClearAfter(seconds); });
    return *instance;
}
