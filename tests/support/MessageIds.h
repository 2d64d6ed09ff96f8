#pragma once
// The message numbers the program names, read from the enumeration's own source so that
// a check over them covers every enumerator without a second list to keep in step.
#include <QList>
#include <QString>
#include <QStringList>

namespace quendril::test {

struct MessageIdEntry {
  QString name;
  int id = 0;
};

struct MessageIdList {
  QList<MessageIdEntry> entries;
  QStringList faults; ///< lines of the enumeration that are neither a comment nor "Name = N,"
};

/// The enumerators of `enum class MessageId` in a header's text. Every line of its body
/// must be blank, a comment or one "Name = number," so that none can be overlooked.
MessageIdList parseMessageIds(const QString &headerText);

/// The enumerators of src/lang/MessageId.h in the source tree.
MessageIdList messageIdsInSource();

} // namespace quendril::test
