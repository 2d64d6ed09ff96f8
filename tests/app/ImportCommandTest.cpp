#include "app/AppFixture.h"
#include "app/Workspace.h"
#include "support/TestImages.h"

#include <QDir>

using namespace quendril;
using toolkit::Tag;

using ImportCommand = test::AppFixture;

TEST_F(ImportCommand, FilesChosenOnDiskLandUnderTheirOwnPatients) {
  start();
  QStringList files;
  for (const char *id : {"K1", "K2", "K3"}) {
    toolkit::DicomObject o = test::greyImage(4, 4, 8, [](int, int) { return uint16_t(7); });
    o.setText(Tag{0x0010, 0x0020}, QString::fromLatin1(id));
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Patient^") + QString::fromLatin1(id));
    o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261201"));
    files << st.path(QStringLiteral("incoming/%1.dcm").arg(QString::fromLatin1(id)));
    QDir().mkpath(st.path(QStringLiteral("incoming")));
    o.write(files.last());
  }
  window->workspace().chooseDicomFiles = [&] { return files; };
  window->ui().mnuFileImportDicom->trigger();
  for (const char *id : {"K1", "K2", "K3"})
    EXPECT_EQ(station->records->countPatient(QString::fromLatin1(id)), 1) << id;
  EXPECT_EQ(station->records->countAllImages(), 3);
  EXPECT_EQ(QDir(station->settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")}).size(), 3);
  EXPECT_EQ(window->workspace().strip().visibleCount(), 0) << "the current study is not touched";
  EXPECT_TRUE(window->ui().mnuFileImportDicom->isEnabled());
}
