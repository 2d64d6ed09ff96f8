#pragma once
// A program folder for the enhancement run: settings, the working folders, the
// language tables, and parameter files for the body part the tests choose.
#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "dicom/Tags.h"
#include "enhance/EnhanceParameters.h"
#include "enhance/EnhancementRun.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "support/TempStation.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace quendril::test {

inline const QString kBodyPart = QStringLiteral("Chest");

struct EnhanceRunFixture : ::testing::Test {
  TempStation st;
  Settings settings = defaultSettings(st.root());
  ProgramFolder folder{st.root()};
  std::unique_ptr<Language> language;
  ScriptedMessageService messages;

  void SetUp() override {
    log::setProgramFolder(st.root());
    for (const char *f : {"Export", "scans", "dcmimg", "Logs", "processing"})
      QDir().mkpath(st.path(QString::fromLatin1(f)));
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    language->LoadMessages();
    // The shipped levels of the body part, or moderate ones where none are shipped.
    for (int level = 0; level < 3; ++level)
      for (const QString &name : {enhance::gopFileName(level), enhance::parFileName(level)}) {
        const QString path = lutFile(name);
        if (QFileInfo::exists(path))
          continue;
        enhance::EnhanceParameters p;
        p.bands = 4;
        p.gains = std::vector<double>(4, 1.0 + 0.5 * (level + 1));
        p.edgeAmount = 0.2 * level;
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(enhance::writeParameterFile(path, p));
      }
  }

  QString lutFile(const QString &name, const QString &bodyPart = kBodyPart) const {
    return st.path(QStringLiteral("LUT/") + bodyPart + QLatin1Char('/') + name);
  }

  /// A 12-bit exposure of patient P1 with a gradient and a square, as the viewer holds it.
  enhance::EnhanceSource source(int width = 300, int height = 200,
                                const std::function<void(dicom::DicomObject &)> &extra = {}) {
    dicom::DicomObject o = greyImage(width, height, 12, [](int x, int y) {
      const bool square = x > 40 && x < 120 && y > 40 && y < 120;
      return uint16_t(std::min(4095, x * 8 + y * 2 + (square ? 900 : 0)));
    });
    o.setText(dicom::tags::kPatientId, QStringLiteral("P1"));
    o.setText(dicom::tags::kPatientName, QStringLiteral("Doe^Jane"));
    if (extra)
      extra(o);
    enhance::EnhanceSource s;
    s.pixels = std::make_shared<imaging::PixelImage>(o.pixels());
    o.releasePixelData();
    s.object = std::move(o);
    return s;
  }

  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
  QString debugLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Debug.log"))); }
};

} // namespace quendril::test
