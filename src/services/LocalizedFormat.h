#pragma once

#include <QLocale>
#include <QString>
#include <QVariantList>

// Fills the printf-style placeholders of a localised text, the way the string tables write them:
//
//   %@            the argument as text
//   %d %i %ld %lld %u %lu %llu   the argument as a whole number
//   %f %.2f       the argument as a decimal number (the locale's decimal separator, no grouping)
//   %%            a percent sign
//
// Every placeholder may name its argument by position ("%2$@ %1$d"), which translations use to
// reorder them. Numbers never depend on the C locale; only `locale` decides their separators.
// A placeholder without an argument, or one not listed above, is left as written.
[[nodiscard]] QString formatLocalized(const QString& format, const QLocale& locale, const QVariantList& arguments);
