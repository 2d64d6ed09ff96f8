/*
 * Moves option values between Settings and the dialog's OptionValues, checks edited fields before
 * they are stored, and supplies the dialog's fixed choice lists. optionValuesFrom turns numbers
 * into text and integer flags into booleans. checkOptionValues compares the edited values with
 * those at opening and reports the first invalid changed field. applyOptionValues writes
 * everything back: it trims names, normalises ports and pitches, and keeps the old setting where a
 * number cannot be read. The expected order is read, edit, check, then apply.
 */
#include "config/OptionValues.h"

#include "config/OptionInput.h"

#include <QRegularExpression>

namespace quendril {
namespace {

using namespace option_input;

int flag01(bool on) {
  return on ? 1 : 0;
}

// Example: ("lblNode", 1) gives "lblNode_1", the form of the indexed control and label names.
QString indexedKey(const char *key, int index) {
  return QString::fromLatin1(key) + QLatin1Char('_') + QString::number(index);
}

/// Collects the checks in the order of the tabs; the first failing one is reported.
class Checker {
public:
  // Holds references to both value sets, so both must outlive the checker.
  Checker(const OptionValues &now, const OptionValues &opened) : now_(now), opened_(opened) {}

  // Every check does nothing once a problem is recorded, and skips fields equal to their opened
  // value. A bad value that was already stored therefore does not block saving other changes.
  void aeTitle(QString OptionValues::*field, const QString &control, QStringList labels) {
    if (!problem_ && now_.*field != opened_.*field && !validAeTitle(now_.*field))
      problem_ = OptionProblem{control, MessageId::BadAeTitle, std::move(labels), {}};
  }
  void aeTitle(const QString &now, const QString &opened, const QString &control,
               QStringList labels) {
    if (!problem_ && now != opened && !validAeTitle(now))
      problem_ = OptionProblem{control, MessageId::BadAeTitle, std::move(labels), {}};
  }
  /// Known callers: "AET" or "AET@host" entries, "," or ";" apart, each AE title valid.
  void callers(const QString &now, const QString &opened, const QString &control,
               QStringList labels) {
    if (problem_ || now == opened)
      return;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    // Example: "STORE@host; VIEW" gives the titles STORE and VIEW, while "@host" gives an empty
    // title and fails. Empty pieces between separators are skipped by the split.
    for (const QString &entry : now.split(separators, Qt::SkipEmptyParts)) {
      const QString title = entry.section(QLatin1Char('@'), 0, 0).trimmed();
      // Entries made only of blanks are passed over.
      if (!entry.trimmed().isEmpty() && (title.isEmpty() || !validAeTitle(title))) {
        problem_ = OptionProblem{control, MessageId::BadAeTitle, std::move(labels), {}};
        return;
      }
    }
  }
  void port(const QString &now, const QString &opened, int lowest, const QString &control,
            QStringList labels) {
    // `lowest` also goes into the message: 0 for the receiving port, 1 for the nodes.
    if (!problem_ && now != opened && !validPort(now, lowest))
      problem_ =
          OptionProblem{control, MessageId::BadPort, std::move(labels), {QString::number(lowest)}};
  }
  void number(const QString &now, const QString &opened, int lowest, int highest,
              const QString &control, QStringList labels) {
    if (!problem_ && now != opened && !wholeNumber(now, lowest, highest))
      problem_ = OptionProblem{control,
                               MessageId::BadNumber,
                               std::move(labels),
                               {QString::number(lowest), QString::number(highest)}};
  }
  void storage() {
    // The folders are compared trimmed, so changing only surrounding blanks skips the check.
    if (problem_ || now_.imageStorageDir.trimmed() == opened_.imageStorageDir.trimmed())
      return;
    const QString control = QStringLiteral("txtImageStorageDir");
    const QStringList labels{QStringLiteral("OptionForm.lblImageStorageDir")};
    // A relative path is reported before the folder is tried. folderUsable creates the folder, so
    // a check can leave a new empty folder behind.
    if (!absoluteFolder(now_.imageStorageDir))
      problem_ = OptionProblem{control, MessageId::ImageStoreNotFullPath, labels, {}};
    else if (!folderUsable(storageFolder(now_.imageStorageDir)))
      problem_ = OptionProblem{
          control, MessageId::ImageStoreNotUsable, {}, {storageFolder(now_.imageStorageDir)}};
  }

  /// A detector mode's pitch: empty (unknown) or a length in millimetres.
  void pitches() {
    // Rows follow detectorModes, so the control name matches the row. A mode missing from a map
    // gives a default-constructed pitch.
    for (int row = 0; row < now_.detectorModes.size() && !problem_; ++row) {
      const QString &mode = now_.detectorModes[row];
      const QString pitch = now_.detectorPitches.value(mode).pitch;
      // Only a changed, non-blank pitch is checked; blank means unknown.
      if (pitch != opened_.detectorPitches.value(mode).pitch && !pitch.trimmed().isEmpty() &&
          !millimetres(pitch))
        problem_ = OptionProblem{modePitchControl(row), MessageId::BadPixelPitch, {}, {mode}};
    }
  }

  std::optional<OptionProblem> problem() const { return problem_; }

private:
  const OptionValues &now_;
  const OptionValues &opened_;
  std::optional<OptionProblem> problem_;
};

} // namespace

QStringList modalityChoices() {
  return {QStringLiteral("DX"), QStringLiteral("RF"), QStringLiteral("MG"), QStringLiteral("XA"),
          QStringLiteral("CR"), QStringLiteral("OT"), QStringLiteral("SC")};
}

QStringList modChoices() {
  return {QStringLiteral("CR"), QStringLiteral("SC")};
}

QStringList colorTypeChoices() {
  // "RBG" is the list's own spelling: any value but BW and GREY means colour.
  return {QStringLiteral("BW"), QStringLiteral("GREY"), QStringLiteral("RBG")};
}

QStringList weekChoices() {
  return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
}

// Settings 0 and 2 keep their value, and any other value becomes position 1. Because positions 0
// to 2 equal settings 0 to 2, applyOptionValues stores the position directly.
int languagePosition(int languageSetting) {
  if (languageSetting == 0)
    return 0;
  if (languageSetting == 2)
    return 2;
  return 1;
}

// Example: row 2 gives "txtModePitch_2", the pitch field of the mode in that row.
QString modePitchControl(int row) {
  return QStringLiteral("txtModePitch_%1").arg(row);
}

// Every integer flag that is not 0 reads as on. Numbers become decimal text so the dialog's fields
// can hold and compare them.
OptionValues optionValuesFrom(const Settings &s) {
  OptionValues v;
  v.detectorPitches = s.DetectorPitches;
  v.weeks = QString::number(s.StudyDelete);
  v.autoDelete = s.AutoDelete != 0;
  v.requestDelete = s.RequestAutoDelete != 0;
  v.uniqueId = s.UniquePatientID != 0;
  v.deletePatient = s.DontKeepPatient != 0;
  v.autoCheck = s.AutoCheckSend != 0;
  v.imgEdge = s.ExEdge != 0;
  v.institution = s.Institution;
  v.mod = s.Mod;
  v.modalityIndex = s.Modality_Index;
  v.modalityText = s.Modality_Handle;
  v.imageStorageDir = s.ImageStorageDir;
  v.scanUI = s.ScanUI;
  v.dpi = QString::number(s.DPI);
  v.colorType = s.ColorType;
  v.localAet = s.LocalAET;
  // Three remote nodes, indices 0 to 2.
  for (int i = 0; i < 3; ++i) {
    v.remoteAet[i] = s.Remote[i].AET;
    v.remoteIp[i] = s.Remote[i].IP;
    v.remotePort[i] = s.Remote[i].Port;
  }
  v.rcvPort = QString::number(s.ReceivingPort);
  v.autoListen = s.AutoListen != 0;
  v.acceptAnyCalled = s.AcceptAnyCalledAET != 0;
  v.knownCallers = s.KnownCallers;
  v.idleTimeout = QString::number(s.IdleTimeout);
  v.mppsAet = s.Mpps.AET;
  v.mppsIp = s.Mpps.IP;
  v.mppsPort = s.Mpps.Port;
  // worklist and query are four-field arrays in different orders. worklist holds local AET, remote
  // AET, IP, port; query holds local AET, IP, remote AET, port. The checks and applyOptionValues
  // index them accordingly.
  v.worklist = {s.WorklistLocalAET, s.WorklistRemoteAET, s.WorklistRemoteIP, s.WorklistRemotePort};
  v.worklistLog = s.WorklistDebug != 0;
  v.localGdt = s.ImportLocalGDT != 0;
  v.dcmQuery = s.DicomQuery != 0;
  v.useServer = s.ServerSettings != 0;
  v.dbServer = s.DBServer;
  v.query = {s.QueryLocalAET, s.QueryRemoteIP, s.QueryRemoteAET, s.QueryRemotePort};
  v.quAet = s.PatientQuery.AET;
  v.quIp = s.PatientQuery.IP;
  v.quPort = s.PatientQuery.Port;
  v.language = languagePosition(s.Language);
  v.startTab = s.InitTab;
  v.secDisp = s.SecDisp != 0;
  v.updateSecDisp = s.UpdateSecDisp != 0;
  v.verticalRuler = s.VerticalRuler;
  v.touchScreen = s.TouchScreen != 0;
  v.patCaptions = s.PatientCaptions != 0;
  v.fontType = s.FontType;
  v.fontSize = QString::number(s.FontSize);
  v.fontBold = s.FontBold;
  v.fontItalic = s.FontItalic;
  // The flags of the settings lock appear as the administrator's enable switches; Xmlt1 is the
  // modality-LUT switch.
  v.enableVarian = s.Lock.T1bUc != 0;
  v.enableDicom = s.Lock.T2bCu != 0;
  v.enableWorklist = s.Lock.T3CbU != 0;
  v.enablePrinter = s.Lock.T4rs4 != 0;
  v.modalityLut = s.Lock.Xmlt1 != 0;
  return v;
}

std::optional<OptionProblem> checkOptionValues(const OptionValues &now,
                                               const OptionValues &opened) {
  Checker c(now, opened);
  const QString form = QStringLiteral("OptionForm.");
  // Labels are the form's qualified names, for example "OptionForm.lblDPI".
  auto label = [&form](const QString &name) { return form + name; };
  // Tab 0
  c.storage();
  // Tab 1
  c.number(now.dpi, opened.dpi, 1, 32767, QStringLiteral("txtDPI"), {label("lblDPI")});
  c.pitches();
  // Tab 2
  c.aeTitle(&OptionValues::localAet, QStringLiteral("txtLocalAET"), {label("lblLocalAET")});
  for (int i = 0; i < 3; ++i) {
    const QString node = label(indexedKey("lblNode", i));
    c.aeTitle(now.remoteAet[i], opened.remoteAet[i], indexedKey("txtRemoteAET", i),
              {node, label("lblRemoteAET")});
    c.port(now.remotePort[i], opened.remotePort[i], 1, indexedKey("txtRemotePort", i),
           {node, label("lblRemotePort")});
  }
  // The receiving port may be 0, which means not listening.
  c.port(now.rcvPort, opened.rcvPort, 0, QStringLiteral("txtRcvPort"), {label("lblRcvPort")});
  c.callers(now.knownCallers, opened.knownCallers, QStringLiteral("txtKnownCallers"),
            {label("lblKnownCallers")});
  c.number(now.idleTimeout, opened.idleTimeout, 1, 3600, QStringLiteral("txtIdleTimeout"),
           {label("lblIdleTimeout")});
  c.aeTitle(&OptionValues::mppsAet, QStringLiteral("txtMppsAET"), {label("lblMppsAET")});
  c.port(now.mppsPort, opened.mppsPort, 1, QStringLiteral("txtMppsPort"), {label("lblMppsPort")});
  // Tab 3
  for (int i : {0, 1})
    c.aeTitle(now.worklist[i], opened.worklist[i], indexedKey("txtWorklist", i),
              {label(indexedKey("lblWorklist", i))});
  // Worklist index 2, the IP, is not checked.
  c.port(now.worklist[3], opened.worklist[3], 1, indexedKey("txtWorklist", 3),
         {label(indexedKey("lblWorklist", 3))});
  // Tab 4: the query fields count only while they are the query node.
  if (!now.useServer) {
    // Index 1, the IP, is not checked. With useServer set, applyOptionValues takes these values
    // from node 1 instead, so the fields are not checked at all.
    for (int i : {0, 2})
      c.aeTitle(now.query[i], opened.query[i], indexedKey("txtQuery", i),
                {label(indexedKey("lblQuery", i))});
    c.port(now.query[3], opened.query[3], 1, indexedKey("txtQuery", 3),
           {label(indexedKey("lblQuery", 3))});
  }
  c.aeTitle(&OptionValues::quAet, QStringLiteral("txtQuAET"), {label("lblQuAET")});
  c.port(now.quPort, opened.quPort, 1, QStringLiteral("txtQuPort"), {label("lblQuPort")});
  // Tab 5
  c.number(now.fontSize, opened.fontSize, 1, 32767, QStringLiteral("txtFontSize"),
           {label("lblFontSize")});
  // Empty when every changed field passed.
  return c.problem();
}

void applyOptionValues(const OptionValues &v, Settings &s) {
  const std::optional<int> weeks = wholeNumber(v.weeks, 0, 32767);
  // Unreadable weeks fall back to 1, unlike the other numbers, which keep their old setting.
  s.StudyDelete = weeks ? *weeks : 1;
  s.AutoDelete = flag01(v.autoDelete);
  s.RequestAutoDelete = flag01(v.requestDelete);
  s.UniquePatientID = flag01(v.uniqueId);
  s.DontKeepPatient = flag01(v.deletePatient);
  s.AutoCheckSend = flag01(v.autoCheck);
  s.ExEdge = flag01(v.imgEdge);
  s.Institution = v.institution;
  s.InstitutionCopy = v.institution;
  s.Mod = v.mod;
  // A negative index means no modality was chosen, and the modality setting then stays.
  if (v.modalityIndex >= 0) {
    s.Modality_Index = v.modalityIndex;
    s.Modality_Handle = v.modalityText;
    s.ModalityText = v.modalityText;
  }
  s.ScanUI = v.scanUI;
  // An unreadable DPI keeps the old value.
  if (const auto dpi = wholeNumber(v.dpi, 1, 32767))
    s.DPI = *dpi;
  s.ColorType = v.colorType;
  // Stored with a decimal point, as DICOM writes it, whatever the operator typed.
  for (auto mode = v.detectorPitches.cbegin(); mode != v.detectorPitches.cend(); ++mode) {
    // Example: "0,15" is stored as "0.15", while unreadable or empty pitches are stored empty.
    // insert replaces the mode's entry, and modes absent from the dialog keep theirs.
    DetectorPitch pitch = mode.value();
    const std::optional<double> mm = millimetres(pitch.pitch);
    pitch.pitch = mm ? QString::number(*mm, 'g', 10) : QString();
    s.DetectorPitches.insert(mode.key(), pitch);
  }
  // Names and addresses are stored trimmed, and ports go through portText, so "0104" becomes
  // "104".
  s.LocalAET = v.localAet.trimmed();
  for (int i = 0; i < 3; ++i) {
    s.Remote[i].AET = v.remoteAet[i].trimmed();
    s.Remote[i].IP = v.remoteIp[i].trimmed();
    s.Remote[i].Port = portText(v.remotePort[i]);
  }
  // A blank port turns listening off with port 0; unreadable text keeps the old port.
  if (v.rcvPort.trimmed().isEmpty())
    s.ReceivingPort = 0;
  else if (const auto port = wholeNumber(v.rcvPort, 0, 65535))
    s.ReceivingPort = *port;
  s.AutoListen = flag01(v.autoListen);
  s.AcceptAnyCalledAET = flag01(v.acceptAnyCalled);
  s.KnownCallers = v.knownCallers.trimmed();
  // The idle timeout must be 1 to 3600 to replace the old value.
  if (const auto idle = wholeNumber(v.idleTimeout, 1, 3600))
    s.IdleTimeout = *idle;
  s.Mpps.AET = v.mppsAet.trimmed();
  s.Mpps.IP = v.mppsIp.trimmed();
  s.Mpps.Port = portText(v.mppsPort);
  s.WorklistLocalAET = v.worklist[0].trimmed();
  s.WorklistRemoteAET = v.worklist[1].trimmed();
  s.WorklistRemoteIP = v.worklist[2].trimmed();
  s.WorklistRemotePort = portText(v.worklist[3]);
  s.WorklistDebug = flag01(v.worklistLog);
  s.ImportLocalGDT = flag01(v.localGdt);
  s.DicomQuery = flag01(v.dcmQuery);
  s.ServerSettings = flag01(v.useServer);
  s.DBServer = v.dbServer;
  // This must follow the assignments of LocalAET and Remote above, because it copies their freshly
  // stored values.
  if (v.useServer) {
    // The archive (node 1) answers the queries as well.
    s.QueryLocalAET = s.LocalAET;
    s.QueryRemoteIP = s.Remote[0].IP;
    s.QueryRemoteAET = s.Remote[0].AET;
    s.QueryRemotePort = s.Remote[0].Port;
  } else {
    s.QueryLocalAET = v.query[0].trimmed();
    s.QueryRemoteIP = v.query[1].trimmed();
    s.QueryRemoteAET = v.query[2].trimmed();
    s.QueryRemotePort = portText(v.query[3]);
  }
  s.PatientQuery.AET = v.quAet.trimmed();
  s.PatientQuery.IP = v.quIp.trimmed();
  s.PatientQuery.Port = portText(v.quPort);
  // The dialog position is stored as the language; see languagePosition.
  s.Language = v.language;
  s.InitTab = v.startTab;
  s.SecDisp = flag01(v.secDisp);
  s.UpdateSecDisp = flag01(v.updateSecDisp);
  s.VerticalRuler = v.verticalRuler;
  s.TouchScreen = flag01(v.touchScreen);
  s.PatientCaptions = flag01(v.patCaptions);
  s.FontType = v.fontType;
  if (const auto size = wholeNumber(v.fontSize, 1, 32767))
    s.FontSize = *size;
  s.FontBold = v.fontBold;
  s.FontItalic = v.fontItalic;
  // A blank folder keeps the old one; otherwise the folder is stored with a trailing '/'.
  if (!v.imageStorageDir.trimmed().isEmpty())
    s.ImageStorageDir = storageFolder(v.imageStorageDir);
  // The switches go back into lock flags, where on is 1, open to everyone.
  s.Lock.T1bUc = flag01(v.enableVarian);
  s.Lock.T2bCu = flag01(v.enableDicom);
  s.Lock.T3CbU = flag01(v.enableWorklist);
  s.Lock.T4rs4 = flag01(v.enablePrinter);
  s.Lock.Xmlt1 = flag01(v.modalityLut);
}

} // namespace quendril
