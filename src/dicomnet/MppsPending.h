#pragma once
// The procedure steps the department's information system has not fully heard of yet,
// kept in a small file of the program folder's journal, so that a restart (or a power
// cut) does not lose a step whose report is still owed.
#include "dicomnet/PerformedStep.h"

#include <QList>
#include <QString>

namespace quendril {

/// A step with what has been delivered of it.
struct PendingStep {
  PerformedStep step;
  bool created = false; ///< the N-CREATE was answered with success
  bool closing = false; ///< the study is closed: the N-SET is owed
  bool told = false;    ///< the operator heard of a failure of this step
};

/// Reads the steps of `file`; none when it is missing or unreadable (`problem` says why).
QList<PendingStep> readPendingSteps(const QString &file, QString *problem = nullptr);
/// Replaces `file` with `steps` (removes it when there are none); false with `problem`
/// when it could not be written.
bool writePendingSteps(const QString &file, const QList<PendingStep> &steps,
                       QString *problem = nullptr);

} // namespace quendril
