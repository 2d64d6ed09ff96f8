/*
 * Saves the procedure steps still owed as a JSON array with one object per step, and reads them
 * back. fieldsOf and imageFieldsOf name each text field once, and both toJson and fromJson walk
 * them with a visitor, so a name added there is written and read alike. Codes, times, images and
 * the three flags are handled beside those fields. Reading drops records that have no step UID,
 * and writing an empty list removes the file instead of writing it.
 */
#include "dicomnet/MppsPending.h"
#include "files/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quendril {
namespace {

// Each record names its fields once, for writing and for reading back.
template <typename Record, typename Visit> void fieldsOf(Record &r, Visit visit) {
  visit("accessionNumber", r.order.accessionNumber);
  visit("studyInstanceUidOrdered", r.order.studyInstanceUid);
  visit("requestedProcedureId", r.order.requestedProcedureId);
  visit("requestedProcedureDescription", r.order.requestedProcedureDescription);
  visit("scheduledStepId", r.order.scheduledStepId);
  visit("scheduledStepDescription", r.order.scheduledStepDescription);
  visit("referringPhysician", r.order.referringPhysician);
  visit("admissionId", r.order.admissionId);
  visit("orderPatientName", r.order.patientName);
  visit("specificCharacterSet", r.order.specificCharacterSet);
  visit("issuerOfPatientIdOrdered", r.order.issuerOfPatientId);
  visit("stepUid", r.stepUid);
  visit("stepId", r.stepId);
  visit("patientName", r.patient.name);
  visit("patientId", r.patient.id);
  visit("issuer", r.patient.issuer);
  visit("birthDate", r.patient.birthDate);
  visit("sex", r.patient.sex);
  visit("stationAeTitle", r.station.aeTitle);
  visit("stationName", r.station.name);
  visit("location", r.station.location);
  visit("modality", r.station.modality);
  visit("retrieveAeTitle", r.station.retrieveAeTitle);
  visit("studyUid", r.studyUid);
  visit("studyId", r.studyId);
}

template <typename Image, typename Visit> void imageFieldsOf(Image &i, Visit visit) {
  visit("sopClassUid", i.sopClassUid);
  visit("sopInstanceUid", i.sopInstanceUid);
  visit("seriesUid", i.seriesUid);
  visit("seriesDescription", i.seriesDescription);
  visit("protocolName", i.protocolName);
  visit("performingPhysician", i.performingPhysician);
  visit("operatorsName", i.operatorsName);
}

QJsonArray codesToJson(const QList<OrderCode> &codes) {
  QJsonArray a;
  // Each code is written as a three-element array of value, scheme and meaning, in that order,
  // which codesFromJson reads back by position.
  for (const OrderCode &c : codes)
    a.append(QJsonArray{c.value, c.scheme, c.meaning});
  return a;
}

QList<OrderCode> codesFromJson(const QJsonArray &a) {
  QList<OrderCode> codes;
  for (const QJsonValue &v : a) {
    const QJsonArray c = v.toArray();
    // A shorter array or an entry that is not an array gives empty strings for the missing parts,
    // since at() past the end and toString() of a non-string both yield an empty string.
    codes << OrderCode{c.at(0).toString(), c.at(1).toString(), c.at(2).toString()};
  }
  return codes;
}

QJsonObject toJson(const PendingStep &p) {
  QJsonObject o;
  fieldsOf(p.step, [&](const char *name, const QString &value) { o[QLatin1String(name)] = value; });
  // The single requested procedure code is written as a one-element list, so both code fields
  // share one format; fromJson takes its first element.
  o[QLatin1String("requestedProcedureCode")] = codesToJson({p.step.order.requestedProcedureCode});
  o[QLatin1String("scheduledProtocolCodes")] = codesToJson(p.step.order.scheduledProtocolCodes);
  // An invalid time, such as that of a step not yet ended, is written as an empty string and read
  // back as invalid, which is what the controller's constructor checks for.
  o[QLatin1String("started")] = p.step.started.toString(Qt::ISODate);
  o[QLatin1String("ended")] = p.step.ended.toString(Qt::ISODate);
  QJsonArray images;
  for (const PerformedImage &image : p.step.images) {
    QJsonObject i;
    imageFieldsOf(image, [&](const char *name, const QString &v) { i[QLatin1String(name)] = v; });
    images.append(i);
  }
  o[QLatin1String("images")] = images;
  o[QLatin1String("created")] = p.created;
  o[QLatin1String("closing")] = p.closing;
  o[QLatin1String("told")] = p.told;
  return o;
}

PendingStep fromJson(const QJsonObject &o) {
  PendingStep p;
  fieldsOf(p.step, [&](const char *name, QString &value) {
    // A missing field reads as an empty string, so a record that lacks a field still loads with
    // that field empty.
    value = o.value(QLatin1String(name)).toString();
  });
  const QList<OrderCode> procedure =
      codesFromJson(o.value(QLatin1String("requestedProcedureCode")).toArray());
  // When no code is stored, the order keeps its default requested procedure code.
  if (!procedure.isEmpty())
    p.step.order.requestedProcedureCode = procedure.first();
  p.step.order.scheduledProtocolCodes =
      codesFromJson(o.value(QLatin1String("scheduledProtocolCodes")).toArray());
  p.step.started = QDateTime::fromString(o.value(QLatin1String("started")).toString(), Qt::ISODate);
  p.step.ended = QDateTime::fromString(o.value(QLatin1String("ended")).toString(), Qt::ISODate);
  for (const QJsonValue &v : o.value(QLatin1String("images")).toArray()) {
    PerformedImage image;
    const QJsonObject i = v.toObject();
    imageFieldsOf(image, [&](const char *name, QString &value) {
      value = i.value(QLatin1String(name)).toString();
    });
    p.step.images << image;
  }
  // A missing flag reads as false.
  p.created = o.value(QLatin1String("created")).toBool();
  p.closing = o.value(QLatin1String("closing")).toBool();
  p.told = o.value(QLatin1String("told")).toBool();
  return p;
}

} // namespace

QList<PendingStep> readPendingSteps(const QString &file, QString *problem) {
  QList<PendingStep> steps;
  QFile f(file);
  // No file means nothing is owed: the list is empty and no problem is reported.
  if (!f.exists())
    return steps;
  if (!f.open(QIODevice::ReadOnly)) {
    if (problem)
      *problem = QStringLiteral("%1 cannot be read: %2").arg(file, f.errorString());
    return steps;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
  // Both unparsable text and a document that is not an array return an empty list with the problem
  // set, and the file is left untouched.
  if (!doc.isArray()) {
    if (problem)
      *problem = QStringLiteral("%1 holds no list of steps: %2").arg(file, error.errorString());
    return steps;
  }
  for (const QJsonValue &v : doc.array()) {
    PendingStep p = fromJson(v.toObject());
    // A record without a step UID could not be matched to its outcomes, so it is dropped.
    if (!p.step.stepUid.isEmpty())
      steps << p;
  }
  return steps;
}

bool writePendingSteps(const QString &file, const QList<PendingStep> &steps, QString *problem) {
  // An empty list removes the file, so a missing file and an empty list mean the same to
  // readPendingSteps; a file that is already gone counts as success.
  if (steps.isEmpty()) {
    if (!QFile::exists(file) || QFile::remove(file))
      return true;
    if (problem)
      *problem = QStringLiteral("%1 cannot be removed").arg(file);
    return false;
  }
  // The result is not checked; a folder that cannot be made shows up as a failed write below.
  QDir().mkpath(QFileInfo(file).absolutePath());
  QJsonArray list;
  for (const PendingStep &p : steps)
    list.append(toJson(p));
  // Written beside, flushed and renamed into place, its folder flushed: a power cut
  // leaves the old list or the new one, never a step the department was not told of.
  QString why;
  if (files::writeDurably(file, QJsonDocument(list).toJson(), &why))
    return true;
  if (problem)
    *problem = QStringLiteral("%1 cannot be written: %2").arg(file, why);
  return false;
}

} // namespace quendril
