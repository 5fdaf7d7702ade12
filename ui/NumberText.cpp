/*
 * Converts between text and doubles without group separators. numericValue tries the user's locale
 * first, then the C locale with its dot, and returns nullopt for empty, unparseable or non-finite
 * input. shownNumber prints in the user's locale.
 */
#include "ui/NumberText.h"

#include <QLocale>

#include <cmath>

namespace ui {
namespace {

constexpr int kShownDigits = 15;

QLocale operatorLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

std::optional<double> finite(double value, bool ok) {
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<double> numericValue(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double local = operatorLocale().toDouble(trimmed, &ok);
    if (const auto value = finite(local, ok)) {
        return value;
    }
    // Second try: with a comma as the decimal mark locally, "1.5" fails the local parse and is
    // read here as 1.5.
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    const double dotted = plain.toDouble(trimmed, &ok);
    return finite(dotted, ok);
}

QString shownNumber(std::optional<double> value) {
    if (!value) {
        return {};
    }
    // The 'g' format with 15 significant digits drops trailing zeros, so 2.50 shows as "2.5".
    return operatorLocale().toString(*value, 'g', kShownDigits);
}

} // namespace ui
