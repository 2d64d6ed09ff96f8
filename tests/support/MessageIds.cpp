/*
 * Reads the enumerators of enum class MessageId from header text, one line at a time. Lines before
 * the opening line are skipped. Each body line must be a "Name = N," enumerator, blank or a
 * comment, and any other line is recorded as a fault. A missing "};" adds one more fault.
 */
#include "support/MessageIds.h"

#include <QFile>
#include <QRegularExpression>

namespace quendril::test {

MessageIdList parseMessageIds(const QString &headerText) {
  MessageIdList list;
  const QRegularExpression opening(QStringLiteral(R"(^\s*enum class MessageId : int \{\s*$)"));
  const QRegularExpression enumerator(QStringLiteral(R"(^\s*([A-Za-z]\w*) = (\d+),\s*$)"));
  // The comment group is optional, so blank and whitespace-only lines match too.
  const QRegularExpression comment(QStringLiteral(R"(^\s*(//.*)?$)"));
  bool inside = false;
  bool closed = false;
  for (const QString &line : headerText.split(QLatin1Char('\n'))) {
    if (!inside) {
      // Only an opening line with the brace on that same line starts the body; the opening line
      // itself is not parsed as an enumerator.
      inside = opening.match(line).hasMatch();
      continue;
    }
    if (line.trimmed() == QLatin1String("};")) {
      closed = true;
      break;
    }
    if (const auto m = enumerator.match(line); m.hasMatch())
      list.entries.append({m.captured(1), m.captured(2).toInt()});
    else if (!comment.match(line).hasMatch())
      list.faults.append(QStringLiteral("not an enumerator: ") + line.trimmed());
  }
  if (!closed)
    list.faults.append(QStringLiteral("no complete enum class MessageId : int { ... };"));
  return list;
}

MessageIdList messageIdsInSource() {
  // QUENDRIL_SOURCE_DIR is joined to the path at compile time as adjacent string literals.
  QFile header(QStringLiteral(QUENDRIL_SOURCE_DIR "/src/lang/MessageId.h"));
  if (!header.open(QIODevice::ReadOnly))
    return {{}, {QStringLiteral("cannot read ") + header.fileName()}};
  return parseMessageIds(QString::fromUtf8(header.readAll()));
}

} // namespace quendril::test
