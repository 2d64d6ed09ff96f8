#pragma once
// The interface language tables (GUI/guilang.dat): captions of controls
// (tblComponents), labels and headings (tblTitles) and numbered messages
// (tblMessages), each with one column per language.
#include "lang/MessageId.h"

#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace quendril {

class Language {
public:
  /// Number of messages loaded at program entry (IDs 1 to 67).
  static constexpr int kPreloadedMessages = 67;

  /// `languageSetting` is GUI/Language: 0 Deutsch, 2 Svenska, anything else English.
  Language(const QString &databasePath, int languageSetting);
  ~Language();
  Language(const Language &) = delete;
  Language &operator=(const Language &) = delete;

  QString languageName() const { return languageName_; }
  /// The language of a GUI/Language value: 0 Deutsch, 2 Svenska, anything else English.
  static QString nameFor(int languageSetting);
  int languageSetting() const { return setting_; }

  /// OpenLanguageDb / CloseLanguageDb: each window's caption filling opens the
  /// tables before its first lookup and closes them after its last.
  bool OpenLanguageDb();
  void CloseLanguageDb();
  bool isOpen() const;

  /// Caption of a button, menu entry, tab, toolbar button or list entry; empty when
  /// the key has no row.
  QString ComponentText(const QString &key);
  /// Text of a label, frame or heading; empty when the key has no row.
  QString TitleText(const QString &key);
  /// A message read from the table, ";;;" turned into a line break ("\n"); empty when missing.
  QString MessageText(MessageId id);

  /// Fills the preloaded messages 1 to 67 (program entry).
  void LoadMessages();
  /// Message `id`: preloaded for 1 to 67, read on demand above.
  QString message(MessageId id);

  /// Keys asked for that had no row or an empty text (checked by the tests).
  QSet<QString> missingKeys() const { return missing_; }
  void clearMissingKeys() { missing_.clear(); }

private:
  QString lookup(const QString &table, const QString &key);
  QString messageRow(int id);

  QString path_;
  int setting_;
  QString languageName_;
  QString connectionName_;
  QVector<QString> messages_;
  QSet<QString> missing_;
  bool selfOpened_ = false;
};

} // namespace quendril
