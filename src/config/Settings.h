#pragma once
// Every setting of the workstation, held once for the process.
//
// `LoadSettings` fills the values at start-up, the options dialog edits them and
// `SaveSettings` writes them back. Other parts of the program read these values,
// never the store. Names follow the store's keys so that an administrator can find
// them again in the INI files.
#include <QMap>
#include <QString>

namespace quendril {

class SettingsStore;

inline const QString kAppDorivel = QStringLiteral("Dorivel");
inline const QString kAppQuendril = QStringLiteral("Quendril");
inline const QString kAppPrinters = QStringLiteral("Dorivel\\Printers");

inline const QString kSopComputedRadiography = QStringLiteral("1.2.840.10008.5.1.4.1.1.1");
inline const QString kSopSecondaryCapture = QStringLiteral("1.2.840.10008.5.1.4.1.1.7");
inline const QString kSopDigitalXRayPresentation = QStringLiteral("1.2.840.10008.5.1.4.1.1.1.1");

/// The four lockable option tabs and the modality-LUT switch of "rerevizi.dat".
struct SettingsLock {
  int T1bUc = 1; ///< detector tab open to everyone
  int T2bCu = 1; ///< DICOM nodes tab open to everyone
  int T3CbU = 1; ///< worklist tab open to everyone
  int T4rs4 = 1; ///< printers tab open to everyone
  int Xmlt1 = 0; ///< enhancement removes the Modality LUT Sequence
};

struct RemoteNode {
  QString AET, IP, Port;
};

/// The pixel pitch of one detector acquisition mode (section `DetectorModes`, key = the
/// mode folder's name, value "pitch|calibrated", for example "0.139|1").
struct DetectorPitch {
  QString pitch;           ///< mm, with a decimal point; empty = unknown
  bool calibrated = false; ///< the pitch is calibrated at the detector plane

  bool operator==(const DetectorPitch &) const = default;
};

struct Settings {
  // [Image]
  QString Mod = QStringLiteral("CR");
  int Modality_Index = 4;
  QString Modality_Handle = QStringLiteral("CR");
  int StudyDelete = 3;
  int AutoDelete = 0;
  int RequestAutoDelete = 0;
  int AutoCheckSend = 0;
  int UniquePatientID = 0;
  QString Institution;
  int DontKeepPatient = 0;
  int ExEdge = 0;
  // [Scanner]
  bool ScanUI = false;
  int DPI = 300;
  QString ColorType = QStringLiteral("RGB");
  QString VarianPath;
  int ScannerDebug = 0;
  qint32 TimeOutMax = 20000; ///< stored value times 100
  bool ImgAcqEx = false;
  int TimerDelay = 0;
  /// The acquisition mode the detector is set to (a mode folder's name), chosen in the
  /// detector mode menu; empty when none is chosen.
  QString DetectorMode;
  // [DetectorModes]
  QMap<QString, DetectorPitch> DetectorPitches; ///< by mode folder name
  // [Default]
  int BodypartIndex = 0;
  // [PatientQuery]
  RemoteNode PatientQuery;
  // [Vaultrim]
  QString LocalAET;
  RemoteNode Remote[3];
  qint32 ReceivingPort = 0;
  int AutoListen = 0;
  int AcceptAnyCalledAET = 0; ///< 1: the receiver takes any called AE title
  QString KnownCallers;       ///< "AET" or "AET@host", "," or ";" apart; empty = anyone
  int IdleTimeout = 5;        ///< seconds a connection to the receiver may say nothing
  // [Query]
  int ServerSettings = 0;
  QString QueryLocalAET, QueryRemoteIP, QueryRemoteAET, QueryRemotePort;
  int DicomQuery = 0;
  QString DBServer;
  int SearchByPatient = 0;
  // [Worklist]
  QString WorklistLocalAET, WorklistRemoteAET, WorklistRemoteIP, WorklistRemotePort;
  QString WorklistStation, WorklistModality;
  int WorklistDebug = 0;
  int ImportLocalGDT = 0;
  // [Mpps]: the node told of each procedure step performed for a worklist order
  RemoteNode Mpps;
  // [GUI]
  int Language = 0;
  int InitTab = 0;
  int SecDisp = 0;
  int UpdateSecDisp = 0;
  bool VerticalRuler = true;
  int TouchScreen = 1;
  int PatientCaptions = 0;
  // [Printers]
  QString FontType = QStringLiteral("Arial");
  int FontSize = 48;
  bool FontBold = false;
  bool FontItalic = false;
  // [Position]
  QString ImageStorageDir; ///< always ends with "/"
  float PositionX = 0;     ///< main window left, twips
  float PositionY = 0;     ///< main window top, twips
  // "rerevizi.dat"
  SettingsLock Lock;

  // Derived by LoadSettings.
  QString SopClassUid = kSopComputedRadiography; ///< from Mod, fixed for the run
  QString InstitutionCopy;                       ///< what image building writes
  QString ModalityText = QStringLiteral("CR");   ///< Modality of new images
};

/// Settings of the measurement run (application Quendril, section General).
struct MeasureSettings {
  QString Pixelsize;
  bool Mess = false;
  bool Speaking = false;
  qint32 MessRate = 3; ///< interval of the measurement line timer, ms
  bool ShowMSG = false;
};

/// Reads the measurement settings; an unreadable value keeps the previous one.
void LoadMeasureSettings(const SettingsStore &store, MeasureSettings &m);
/// Writes them back (the measurement settings dialog).
bool SaveMeasureSettings(SettingsStore &store, const MeasureSettings &m);

/// Applies the defaults that depend on the program folder (the image store).
Settings defaultSettings(const QString &programFolder);

/// SOP class of produced images for a modality code: CR, SC, else DX for presentation.
QString sopClassForModality(const QString &mod);

/// Appends the folder separator when missing.
QString withTrailingSlash(const QString &folder);

/// The section of the detector modes' pixel pitches.
inline const QString kDetectorModes = QStringLiteral("DetectorModes");
/// A mode's pitch as stored ("0.139|1") and back; an unreadable flag is "not calibrated".
DetectorPitch detectorPitchFromText(const QString &text);
QString detectorPitchText(const DetectorPitch &pitch);

/// Reads every key in the fixed order. A key whose text does not convert keeps the
/// variable's previous value; loading goes on with the next key.
void LoadSettings(const SettingsStore &store, const QString &programFolder, Settings &s);

/// Writes every key that LoadSettings reads (plus GUI/Language), except the keys that
/// belong to their own controls. `windowLeftTwips`/`windowTopTwips` become Position/x, y.
/// Returns false when a key could not be written (the others are still written).
bool SaveSettings(SettingsStore &store, const QString &programFolder, Settings &s,
                  double windowLeftTwips, double windowTopTwips);

/// Reads GUI/Language alone (program entry, before any window).
int ReadLanguageSetting(const SettingsStore &store);

/// Path of the settings lock file below the program folder.
QString settingsLockFile(const QString &programFolder);

/// Scanner/TimeOutMax: the stored number times 100, or `previous` when that
/// overflows 32 bits.
qint32 timeOutMaxFromStored(qint64 stored, qint32 previous);

} // namespace quendril
