/*
 * Checks how LoadSettings and SaveSettings move settings between a Settings value and a
 * SettingsStore rooted in a temporary station. It also covers the helpers around them: the
 * language read, window geometry and the key table. The Fixture writes raw text into the Dorivel
 * application and reads it back, with "<missing>" marking an absent key, so each test sees exactly
 * what is stored. Each test builds its own station, so nothing carries over between tests.
 */
#include "config/Settings.h"
#include "config/IniFile.h"
#include "config/SettingsStore.h"
#include "config/SettingsTable.h"
#include "config/WindowGeometry.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

using namespace quendril;

namespace {

struct Fixture {
  // Member order matters: store and s are initialized from st.root(), so st must be declared
  // first.
  test::TempStation st{false};
  SettingsStore store{st.root()};
  Settings s = defaultSettings(st.root());
  void set(const char *section, const char *key, const char *value) {
    store.setValue(kAppDorivel, QString::fromLatin1(section), QString::fromLatin1(key),
                   QString::fromUtf8(value));
  }
  // Returns "<missing>" for an absent key, which keeps a missing key apart from an empty one.
  QString get(const char *section, const char *key) {
    return store.find(kAppDorivel, QString::fromLatin1(section), QString::fromLatin1(key))
        .value_or(QStringLiteral("<missing>"));
  }
};

} // namespace

TEST(Settings, EmptyStoreGivesTheDefaults) {
  Fixture f;
  Settings loaded = f.s;
  loaded.DPI = 1; // proves that loading sets it back from the default text
  LoadSettings(f.store, f.st.root(), loaded);
  const Settings expect;
  // With an empty store these values come from the default texts. The image store defaults to
  // dcmimg under the program folder, and the modality text follows Mod.
  EXPECT_EQ(loaded.Mod, QStringLiteral("CR"));
  EXPECT_EQ(loaded.Modality_Index, 4);
  EXPECT_EQ(loaded.StudyDelete, 3);
  EXPECT_EQ(loaded.DPI, 300);
  EXPECT_EQ(loaded.ColorType, QStringLiteral("RGB"));
  EXPECT_EQ(loaded.TimeOutMax, 20000);
  EXPECT_TRUE(loaded.VerticalRuler);
  EXPECT_EQ(loaded.TouchScreen, 1);
  EXPECT_EQ(loaded.FontType, QStringLiteral("Arial"));
  EXPECT_EQ(loaded.FontSize, 48);
  EXPECT_FALSE(loaded.FontBold);
  EXPECT_EQ(loaded.ImageStorageDir, f.st.root() + QStringLiteral("/dcmimg/"));
  EXPECT_EQ(loaded.SopClassUid, kSopComputedRadiography);
  EXPECT_EQ(loaded.Lock.T1bUc, 1);
  EXPECT_EQ(loaded.Lock.Xmlt1, 0);
  EXPECT_EQ(loaded.ModalityText, QStringLiteral("CR"));
}

// Only the exact upper-case texts CR and SC choose their own SOP class. Anything else, lower-case
// cr and empty text included, falls back to the digital X-ray class.
TEST(Settings, ModalityChoosesTheSopClass) {
  const struct {
    const char *mod;
    QString sop;
  } cases[] = {{"CR", kSopComputedRadiography},
               {"SC", kSopSecondaryCapture},
               {"DX", kSopDigitalXRayPresentation},
               {"cr", kSopDigitalXRayPresentation},
               {"", kSopDigitalXRayPresentation}};
  for (const auto &c : cases) {
    Fixture f;
    f.set("Image", "Mod", c.mod);
    LoadSettings(f.store, f.st.root(), f.s);
    EXPECT_EQ(f.s.SopClassUid, c.sop) << c.mod;
  }
}

TEST(Settings, UnreadableValueKeepsThePreviousValueAndLoadingGoesOn) {
  Fixture f;
  f.set("Scanner", "DPI", "three hundred");
  f.set("Image", "StudyDelete", "70000"); // beyond a 16-bit integer
  f.set("GUI", "VerticalRuler", "maybe");
  f.set("Vaultrim", "ReceivingPort", "104");
  // True and -1 are both accepted as true for the boolean keys.
  f.set("Printers", "FontBold", "True");
  f.set("Scanner", "ScanUI", "-1");
  f.s.DPI = 150;
  f.s.StudyDelete = 2;
  // Each unreadable text keeps the value already there. DPI keeps 150, and 70000 does not fit a
  // 16-bit integer, so StudyDelete keeps 2. The text maybe leaves VerticalRuler at its default of
  // true.
  LoadSettings(f.store, f.st.root(), f.s);
  EXPECT_EQ(f.s.DPI, 150);
  EXPECT_EQ(f.s.StudyDelete, 2);
  EXPECT_TRUE(f.s.VerticalRuler);
  // A readable value after the failed ones is still applied, so one bad key does not stop the
  // load.
  EXPECT_EQ(f.s.ReceivingPort, 104);
  EXPECT_TRUE(f.s.FontBold);
  EXPECT_TRUE(f.s.ScanUI);
}

TEST(Settings, ImageStoreAlwaysEndsWithASeparator) {
  Fixture f;
  f.set("Position", "ImageStorageDir", "/data/images");
  LoadSettings(f.store, f.st.root(), f.s);
  EXPECT_EQ(f.s.ImageStorageDir, QStringLiteral("/data/images/"));
  f.s.ImageStorageDir = QStringLiteral("/other");
  // Saving also adds the separator to the stored text.
  SaveSettings(f.store, f.st.root(), f.s, 0, 0);
  EXPECT_EQ(f.get("Position", "ImageStorageDir"), QStringLiteral("/other/"));
}

TEST(Settings, TimeOutMaxIsTimesHundredUnlessItOverflows) {
  // The stored value is multiplied by 100: 200 gives 20000, and 21474836 gives 2147483600, which
  // still fits an int. 21474837 would give 2147483700, above the int maximum of 2147483647, so the
  // fallback 7 is returned; the negative side works the same way.
  EXPECT_EQ(timeOutMaxFromStored(200, 7), 20000);
  EXPECT_EQ(timeOutMaxFromStored(21474836, 7), 2147483600);
  EXPECT_EQ(timeOutMaxFromStored(21474837, 7), 7);
  EXPECT_EQ(timeOutMaxFromStored(-21474837, 7), 7);
}

TEST(Settings, SaveWritesEveryLoadedKeyInItsEncodingExceptTheOwnedOnes) {
  Fixture f;
  // These stored keys are owned elsewhere. After their in-memory values change, saving must leave
  // their stored texts as they were, and TimerDelay must not be written at all.
  f.set("Scanner", "VarianPath", "/opt/varian");
  f.set("Scanner", "TimeOutMax", "300");
  f.set("Default", "BodypartIndex", "5");
  f.set("Query", "SearchByPatient", "1");
  LoadSettings(f.store, f.st.root(), f.s);
  f.s.VarianPath = QStringLiteral("/changed");
  f.s.BodypartIndex = 9;
  f.s.SearchByPatient = 0;
  f.s.TimerDelay = 4;
  f.s.ScanUI = true;
  f.s.ImgAcqEx = true;
  f.s.Language = 2;
  f.s.Remote[2].Port = QStringLiteral("11112");
  f.s.Lock.T2bCu = 0;
  f.s.Lock.Xmlt1 = 1;
  // The two numbers are stored as Position/x and Position/y, and the second keeps its fraction.
  ASSERT_TRUE(SaveSettings(f.store, f.st.root(), f.s, 1500, 750.5));
  EXPECT_EQ(f.get("Scanner", "VarianPath"), QStringLiteral("/opt/varian"));
  EXPECT_EQ(f.get("Scanner", "TimeOutMax"), QStringLiteral("300"));
  EXPECT_EQ(f.get("Scanner", "TimerDelay"), QStringLiteral("<missing>"));
  EXPECT_EQ(f.get("Default", "BodypartIndex"), QStringLiteral("5"));
  EXPECT_EQ(f.get("Query", "SearchByPatient"), QStringLiteral("1"));
  // Booleans are encoded per key: ScanUI and FontItalic as True or False, ImgAcqEx and
  // VerticalRuler as 1.
  EXPECT_EQ(f.get("Scanner", "ScanUI"), QStringLiteral("True"));
  EXPECT_EQ(f.get("Scanner", "ImgAcqEx"), QStringLiteral("1"));
  EXPECT_EQ(f.get("GUI", "VerticalRuler"), QStringLiteral("1"));
  EXPECT_EQ(f.get("Printers", "FontItalic"), QStringLiteral("False"));
  EXPECT_EQ(f.get("GUI", "Language"), QStringLiteral("2"));
  EXPECT_EQ(f.get("Image", "Modality_Index"), QStringLiteral("4"));
  // Remote[2] is stored under the key Remote3_Port.
  EXPECT_EQ(f.get("Vaultrim", "Remote3_Port"), QStringLiteral("11112"));
  EXPECT_EQ(f.get("Position", "x"), QStringLiteral("1500"));
  EXPECT_EQ(f.get("Position", "y"), QStringLiteral("750.5"));
  // SaveSettings writes neither Image/Source nor GUI/Maximized.
  EXPECT_EQ(f.get("Image", "Source"), QStringLiteral("<missing>"));
  EXPECT_EQ(f.get("GUI", "Maximized"), QStringLiteral("<missing>"));
  // The lock flags go to their own file under the Rerevizi section, not to the store.
  const QString lock = settingsLockFile(f.st.root());
  EXPECT_EQ(ReadIniString(QStringLiteral("Rerevizi"), QStringLiteral("T2bCu"), QString(), lock),
            QStringLiteral("0"));
  EXPECT_EQ(ReadIniString(QStringLiteral("Rerevizi"), QStringLiteral("Xmlt1"), QString(), lock),
            QStringLiteral("1"));

  // What was saved loads back the same.
  Settings again = defaultSettings(f.st.root());
  LoadSettings(f.store, f.st.root(), again);
  EXPECT_EQ(again.Remote[2].Port, QStringLiteral("11112"));
  EXPECT_TRUE(again.ScanUI);
  EXPECT_EQ(again.Lock.T2bCu, 0);
  EXPECT_FLOAT_EQ(again.PositionY, 750.5f);
  EXPECT_EQ(again.Language, 0) << "GUI/Language is read at program entry, not here";
}

TEST(Settings, LanguageIsReadAloneAtProgramEntry) {
  Fixture f;
  // ReadLanguageSetting gives 0 for a missing or non-numeric value.
  EXPECT_EQ(ReadLanguageSetting(f.store), 0);
  f.set("GUI", "Language", "2");
  EXPECT_EQ(ReadLanguageSetting(f.store), 2);
  f.set("GUI", "Language", "Svenska");
  EXPECT_EQ(ReadLanguageSetting(f.store), 0);
}

TEST(Settings, TextValuesComeBackExactlyAsWritten) {
  Fixture f;
  // Quotes, semicolons, padded blanks, backslashes, = and #, and non-ASCII letters must survive a
  // reopened store unchanged.
  const QString values[] = {QStringLiteral("Klinikum Süd, Haus 3; \"Röntgen\""),
                            QStringLiteral("  padded  "), QStringLiteral("C:\\dcm\\store\\"),
                            QStringLiteral("a=b#c"), QStringLiteral("Sjukhuset i Malmö")};
  for (const QString &v : values) {
    f.store.setValue(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Institution"), v);
    SettingsStore reopened(f.st.root());
    EXPECT_EQ(reopened.value(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Institution")),
              v)
        << v.toStdString();
  }
}

TEST(Settings, TwoStationsOfOneUserKeepTheirOwnValues) {
  test::TempStation a(false), b(false);
  SettingsStore storeA(a.root()), storeB(b.root());
  storeA.setValue(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Mod"),
                  QStringLiteral("DX"));
  // Each program folder gets its own settings folder, so a value set for one station is not
  // visible to the other.
  EXPECT_NE(storeA.folder(), storeB.folder());
  EXPECT_FALSE(
      storeB.find(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Mod")).has_value());
  SettingsStore reopenedA(a.root());
  EXPECT_EQ(reopenedA.value(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Mod")),
            QStringLiteral("DX"));
}

TEST(Settings, PrinterEntriesLiveInTheirOwnApplication) {
  Fixture f;
  f.store.setValue(kAppPrinters, QStringLiteral("Film A"), QStringLiteral("AET"),
                   QStringLiteral("PRINTSCP"));
  f.store.setValue(kAppPrinters, QStringLiteral("Film B"), QStringLiteral("Port"),
                   QStringLiteral("104"));
  // Printer entries are listed as sections of their own application and do not appear in the
  // Dorivel application.
  EXPECT_EQ(f.store.sections(kAppPrinters),
            (QStringList{QStringLiteral("Film A"), QStringLiteral("Film B")}));
  EXPECT_FALSE(
      f.store.find(kAppDorivel, QStringLiteral("Film A"), QStringLiteral("AET")).has_value());
}

TEST(Settings, WindowGeometryRoundTripsAndZeroSizeIsNotUsable) {
  Fixture f;
  EXPECT_FALSE(GetWindowSettings(f.store, QStringLiteral("WorklistForm")).usable());
  SaveWindowSettings(f.store, QStringLiteral("WorklistForm"), 100, -200, 9000, 6000);
  // The geometry is stored as one comma-separated text of left, top, width and height, and
  // negative positions are kept.
  EXPECT_EQ(f.get("Position", "WorklistForm"), QStringLiteral("100,-200,9000,6000"));
  const WindowGeometry g = GetWindowSettings(f.store, QStringLiteral("WorklistForm"));
  EXPECT_EQ(g.left, 100);
  EXPECT_EQ(g.top, -200);
  EXPECT_EQ(g.width, 9000);
  EXPECT_EQ(g.height, 6000);
  EXPECT_TRUE(g.usable());
  // A zero width makes the geometry unusable even though it has a height.
  SaveWindowSettings(f.store, QStringLiteral("PresetsForm"), 10, 20, 0, 500);
  EXPECT_FALSE(GetWindowSettings(f.store, QStringLiteral("PresetsForm")).usable());
}

TEST(Settings, DamagedWindowGeometryIsLoggedAndReadsAsZero) {
  Fixture f;
  // The text has only three fields and one of them is not a number. The unreadable field and the
  // missing field read as 0, and the problem is logged.
  f.set("Position", "ImageListForm", "10,abc,300");
  const WindowGeometry g = GetWindowSettings(f.store, QStringLiteral("ImageListForm"));
  EXPECT_EQ(g.left, 10);
  EXPECT_EQ(g.top, 0);
  EXPECT_EQ(g.width, 300);
  EXPECT_EQ(g.height, 0);
  EXPECT_TRUE(QString::fromUtf8(f.st.read(QStringLiteral("Logs/Error.log")))
                  .contains(QStringLiteral("Global GetWindowSettings")));
}

TEST(Settings, EveryKeyOfTheTableIsUniqueAndConvertsItsDefault) {
  QSet<QString> seen;
  Settings s;
  // Each section/key pair may appear only once, and every non-empty default text must convert into
  // its field.
  for (const auto &def : settings_table::dorivelKeys()) {
    const QString id = def.section + QLatin1Char('/') + def.key;
    EXPECT_FALSE(seen.contains(id)) << id.toStdString();
    seen.insert(id);
    if (!def.defaultText.isEmpty()) {
      EXPECT_TRUE(settings_table::assign(def, def.defaultText, s)) << id.toStdString();
    }
  }
}

TEST(Settings, EmptyImageStoreMeansTheProgramFoldersStoreNotTheRoot) {
  // Empty or blank stored text means the dcmimg store under the program folder. A cleared field is
  // saved as that store and is also set back to it in memory.
  for (const char *stored : {"", "   "}) {
    SCOPED_TRACE(stored);
    Fixture f;
    const QString store = f.st.root() + QStringLiteral("/dcmimg/");
    f.set("Position", "ImageStorageDir", stored);
    LoadSettings(f.store, f.st.root(), f.s);
    EXPECT_EQ(f.s.ImageStorageDir, store);
    f.s.ImageStorageDir.clear();
    SaveSettings(f.store, f.st.root(), f.s, 0, 0);
    EXPECT_EQ(f.get("Position", "ImageStorageDir"), store);
    EXPECT_EQ(f.s.ImageStorageDir, store);
  }
}
