/*
 * Builds the table of every key that LoadSettings and SaveSettings handle for application Dorivel,
 * and converts between stored text and the Settings fields. Each KeyDef carries an accessor that
 * returns the address of its field inside a given Settings object as void*. assign and format cast
 * that pointer according to the KeyType, so a key's type must match its field's C++ type. The
 * table is built once on first use and is then shared read-only.
 */
#include "config/SettingsTable.h"

#include <limits>

namespace quendril::settings_table {
namespace {

// Wraps a pointer to a direct member of Settings into an accessor that returns that member's
// address in whichever Settings object it is given.
template <typename T> std::function<void *(Settings &)> var(T Settings::*member) {
  return [member](Settings &s) -> void * { return &(s.*member); };
}

// Used for fields that a single member pointer cannot reach, such as PatientQuery.AET or
// Remote[i].Port; the callable must return a pointer into the Settings it receives.
template <typename F> std::function<void *(Settings &)> fn(F f) {
  return [f](Settings &s) -> void * { return f(s); };
}

// Section and name are read as Latin-1 and the default as UTF-8; passing load or save as false
// keeps the key out of LoadSettings or SaveSettings respectively.
KeyDef key(const char *section, const char *name, KeyType type, const char *defaultText,
           std::function<void *(Settings &)> variable, bool load = true, bool save = true) {
  return KeyDef{QString::fromLatin1(section),
                QString::fromLatin1(name),
                type,
                QString::fromUtf8(defaultText),
                load,
                save,
                std::move(variable)};
}

// The order of this vector is the order in which the keys are read, so new keys go where they
// belong in that sequence rather than simply at the end.
std::vector<KeyDef> buildKeys() {
  using K = KeyType;
  std::vector<KeyDef> keys = {
      key("Image", "Mod", K::Text, "CR", var(&Settings::Mod)),
      key("Image", "Modality_Index", K::Int16, "4", var(&Settings::Modality_Index)),
      key("Image", "Modality_Handle", K::Text, "CR", var(&Settings::Modality_Handle)),
      key("Image", "StudyDelete", K::Int16, "3", var(&Settings::StudyDelete)),
      key("Image", "AutoDelete", K::Int16, "0", var(&Settings::AutoDelete)),
      key("Image", "RequestAutoDelete", K::Int16, "0", var(&Settings::RequestAutoDelete)),
      key("Image", "AutoCheckSend", K::Int16, "0", var(&Settings::AutoCheckSend)),
      key("Image", "UniquePatientID", K::Int16, "0", var(&Settings::UniquePatientID)),
      key("Image", "Institution", K::Text, "", var(&Settings::Institution)),
      key("Image", "DontKeepPatient", K::Int16, "0", var(&Settings::DontKeepPatient)),
      key("Image", "ExEdge", K::Int16, "0", var(&Settings::ExEdge)),
      key("Scanner", "ScanUI", K::BoolText, "0", var(&Settings::ScanUI)),
      key("Scanner", "DPI", K::Int16, "300", var(&Settings::DPI)),
      key("Scanner", "ColorType", K::Text, "RGB", var(&Settings::ColorType)),
      // Written by the detector's own installation, never by the workstation.
      key("Scanner", "VarianPath", K::Text, "", var(&Settings::VarianPath), true, false),
      key("Scanner", "Debug", K::Int16, "0", var(&Settings::ScannerDebug)),
      key("Scanner", "TimeOutMax", K::TimeOut, "200", var(&Settings::TimeOutMax), true, false),
      key("Scanner", "ImgAcqEx", K::Bool01, "0", var(&Settings::ImgAcqEx)),
      key("Scanner", "TimerDelay", K::Int16, "0", var(&Settings::TimerDelay), true, false),
      key("Scanner", "DetectorMode", K::Text, "", var(&Settings::DetectorMode)),
      // Written at once by the body-part lists.
      key("Default", "BodypartIndex", K::Int16, "0", var(&Settings::BodypartIndex), true, false),
      key("PatientQuery", "AET", K::Text, "", fn([](Settings &s) { return &s.PatientQuery.AET; })),
      key("PatientQuery", "IP", K::Text, "", fn([](Settings &s) { return &s.PatientQuery.IP; })),
      key("PatientQuery", "Port", K::Text, "",
          fn([](Settings &s) { return &s.PatientQuery.Port; })),
      key("Vaultrim", "LocalAET", K::Text, "", var(&Settings::LocalAET)),
  };
  // The three archive nodes: Remote1_AET .. Remote3_Port.
  const struct {
    const char *field;
    QString RemoteNode::*member;
  } nodeFields[] = {
      {"AET", &RemoteNode::AET}, {"IP", &RemoteNode::IP}, {"Port", &RemoteNode::Port}};
  // Produces nine keys in the order Remote1_AET, Remote1_IP, Remote1_Port, Remote2_AET and so on;
  // i is captured by value, so each accessor points at its own array element.
  for (int i = 0; i < 3; ++i) {
    for (const auto &f : nodeFields) {
      const QByteArray name = "Remote" + QByteArray::number(i + 1) + "_" + f.field;
      // key copies the name into a QString, so the temporary QByteArray may go out of scope after
      // this call.
      keys.push_back(key("Vaultrim", name.constData(), K::Text, "",
                         fn([i, m = f.member](Settings &s) { return &(s.Remote[i].*m); })));
    }
  }
  // Appended after the node keys, which therefore sit between Vaultrim/LocalAET and
  // Vaultrim/ReceivingPort in load order.
  const std::vector<KeyDef> rest = {
      key("Vaultrim", "ReceivingPort", K::Int32, "0", var(&Settings::ReceivingPort)),
      key("Vaultrim", "AutoListen", K::Int16, "0", var(&Settings::AutoListen)),
      key("Vaultrim", "AcceptAnyCalledAET", K::Int16, "0", var(&Settings::AcceptAnyCalledAET)),
      key("Vaultrim", "KnownCallers", K::Text, "", var(&Settings::KnownCallers)),
      key("Vaultrim", "IdleTimeout", K::Int16, "5", var(&Settings::IdleTimeout)),
      key("Query", "ServerSettings", K::Int16, "0", var(&Settings::ServerSettings)),
      key("Query", "LocalAET", K::Text, "", var(&Settings::QueryLocalAET)),
      key("Query", "RemoteIP", K::Text, "", var(&Settings::QueryRemoteIP)),
      key("Query", "RemoteAET", K::Text, "", var(&Settings::QueryRemoteAET)),
      key("Query", "RemotePort", K::Text, "", var(&Settings::QueryRemotePort)),
      key("Query", "DicomQuery", K::Int16, "0", var(&Settings::DicomQuery)),
      key("Query", "DB-Server", K::Text, "", var(&Settings::DBServer)),
      // Written at once by the search mode buttons.
      key("Query", "SearchByPatient", K::Int16, "0", var(&Settings::SearchByPatient), true, false),
      key("Worklist", "LocalAET", K::Text, "", var(&Settings::WorklistLocalAET)),
      key("Worklist", "RemoteAET", K::Text, "", var(&Settings::WorklistRemoteAET)),
      key("Worklist", "RemoteIP", K::Text, "", var(&Settings::WorklistRemoteIP)),
      key("Worklist", "RemotePort", K::Text, "", var(&Settings::WorklistRemotePort)),
      key("Worklist", "Station", K::Text, "", var(&Settings::WorklistStation)),
      key("Worklist", "Modality", K::Text, "", var(&Settings::WorklistModality)),
      key("Worklist", "Debug", K::Int16, "0", var(&Settings::WorklistDebug)),
      key("Worklist", "ImportLocalGDT", K::Int16, "0", var(&Settings::ImportLocalGDT)),
      key("Mpps", "AET", K::Text, "", fn([](Settings &s) { return &s.Mpps.AET; })),
      key("Mpps", "IP", K::Text, "", fn([](Settings &s) { return &s.Mpps.IP; })),
      key("Mpps", "Port", K::Text, "", fn([](Settings &s) { return &s.Mpps.Port; })),
      // Read at program entry, before any window; saved with the others.
      key("GUI", "Language", K::Int16, "0", var(&Settings::Language), false, true),
      key("GUI", "InitTab", K::Int16, "0", var(&Settings::InitTab)),
      key("GUI", "SecDisp", K::Int16, "0", var(&Settings::SecDisp)),
      key("GUI", "UpdateSecDisp", K::Int16, "0", var(&Settings::UpdateSecDisp)),
      key("GUI", "VerticalRuler", K::Bool01, "1", var(&Settings::VerticalRuler)),
      key("GUI", "TouchScreen", K::Int16, "1", var(&Settings::TouchScreen)),
      key("GUI", "PatientCaptions", K::Int16, "0", var(&Settings::PatientCaptions)),
      key("Printers", "FontType", K::Text, "Arial", var(&Settings::FontType)),
      key("Printers", "FontSize", K::Int16, "48", var(&Settings::FontSize)),
      key("Printers", "FontBold", K::BoolText, "0", var(&Settings::FontBold)),
      key("Printers", "FontItalic", K::BoolText, "0", var(&Settings::FontItalic)),
      // The default depends on the program folder; LoadSettings supplies it.
      key("Position", "ImageStorageDir", K::Text, "", var(&Settings::ImageStorageDir)),
      key("Position", "x", K::Single, "0", var(&Settings::PositionX)),
      key("Position", "y", K::Single, "0", var(&Settings::PositionY)),
  };
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// Accepts "True" or "False" in any letter case, otherwise any number; on failure it returns false
// and leaves *out unchanged.
bool parseBool(const QString &text, bool *out) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
    *out = true;
    return true;
  }
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
    *out = false;
    return true;
  }
  bool ok = false;
  // Any non-zero number counts as true: "2" and "-1" give true, "0" and "0.0" give false, and
  // "yes" fails.
  const double number = t.toDouble(&ok);
  if (ok)
    *out = number != 0.0;
  return ok;
}

} // namespace

// The function-local static is initialised only once, even with concurrent first calls, and the
// returned reference stays valid for the rest of the program.
const std::vector<KeyDef> &dorivelKeys() {
  static const std::vector<KeyDef> keys = buildKeys();
  return keys;
}

bool assign(const KeyDef &def, const QString &text, Settings &s) {
  void *target = def.variable(s);
  bool ok = false;
  switch (def.type) {
  case KeyType::Int16: {
    // Only the range -32768..32767 is accepted: " 12 " gives 12, while "40000" fails and leaves
    // the field as it was. The result is widened into the int field.
    const short v = text.trimmed().toShort(&ok);
    if (ok)
      *static_cast<int *>(target) = v;
    return ok;
  }
  case KeyType::Int32: {
    const int v = text.trimmed().toInt(&ok);
    if (ok)
      *static_cast<qint32 *>(target) = v;
    return ok;
  }
  case KeyType::TimeOut: {
    // The parsed number is passed to timeOutMaxFromStored together with the field's current value,
    // and the result replaces the field; text that does not parse leaves the field untouched.
    const qint64 v = text.trimmed().toInt(&ok);
    if (ok)
      *static_cast<qint32 *>(target) = timeOutMaxFromStored(v, *static_cast<qint32 *>(target));
    return ok;
  }
  // Text is stored exactly as given, without trimming, and always succeeds, even when empty.
  case KeyType::Text:
    *static_cast<QString *>(target) = text;
    return true;
  // Both bool kinds are read the same way and differ only in how format writes them.
  case KeyType::BoolText:
  case KeyType::Bool01: {
    bool v = false;
    ok = parseBool(text, &v);
    if (ok)
      *static_cast<bool *>(target) = v;
    return ok;
  }
  case KeyType::Single: {
    const float v = text.trimmed().toFloat(&ok);
    if (ok)
      *static_cast<float *>(target) = v;
    return ok;
  }
  }
  // Reached only for a value outside the enumerators handled above.
  return false;
}

// Reads the field through the same accessor that assign writes through.
QString format(const KeyDef &def, Settings &s) {
  void *source = def.variable(s);
  switch (def.type) {
  case KeyType::Int16:
  case KeyType::Int32:
  case KeyType::TimeOut:
    // Int32 and TimeOut fields are read as int here too, and printed as plain decimal.
    return QString::number(*static_cast<int *>(source));
  case KeyType::Text:
    return *static_cast<QString *>(source);
  case KeyType::BoolText:
    // parseBool accepts these two words back, so a save followed by a load gives the same value.
    return *static_cast<bool *>(source) ? QStringLiteral("True") : QStringLiteral("False");
  case KeyType::Bool01:
    return *static_cast<bool *>(source) ? QStringLiteral("1") : QStringLiteral("0");
  case KeyType::Single:
    // QString::number uses the 'g' format with six significant digits by default: 0.5 becomes
    // "0.5", but 1234567 becomes "1.23457e+06".
    return QString::number(double(*static_cast<float *>(source)));
  }
  return QString();
}

} // namespace quendril::settings_table
