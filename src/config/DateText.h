#pragma once
// Dates as the operator types and reads them ("Short Date" of the interface language)
// and as the databases keep them (ISO text, so that comparing and sorting are right).
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace quendril {

/// The locale of an interface language (0 German, 1 English, 2 Swedish): its
/// alphabet's order and the system's own texts.
QLocale languageLocale(int language);

/// A moment as the lists show it: the language's short date and hh:mm.
QString toShortDateTime(const QDate &date, const QTime &time, int language);

/// Short date format of an interface language: de dd.MM.yyyy, en MM/dd/yyyy, sv yyyy-MM-dd.
QString shortDateFormat(int language);
QString toShortDate(const QDate &date, int language);

/// Reads a date typed or received in any of the forms the workstation meets:
/// the language's short date, ISO yyyy-MM-dd and DICOM yyyymmdd. Invalid when none fits.
QDate parseDateText(const QString &text, int language);

QString isoDate(const QDate &date);         ///< yyyy-MM-dd
QString isoTime(const QTime &time);         ///< HH:mm:ss
QString isoDateTime(const QDateTime &when); ///< yyyy-MM-dd HH:mm:ss
QDate dateFromIso(const QString &text);
QDateTime dateTimeFromIso(const QString &text);

} // namespace quendril
