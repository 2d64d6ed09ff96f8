/*
 * Checks the caption and message texts in the language database against what the program asks for.
 * Each language setting and caption variant is started, and every key looked up must have a text.
 * The Language setting must pick its database column, and an unknown value falls back to English.
 * keysInSources scans the source tree for every message ID and literal caption key, and each one
 * must have a text in all three languages. Two more tests cover a key without text, which empties
 * the caption, and the patient headings of the side panel.
 */
#include "app/Captions.h"
#include "app/AppFixture.h"
#include "support/MessageIds.h"

#include <QDirIterator>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quendril;
using Captions = test::AppFixture;

namespace {

// Every message ID and explicit caption key that the program's sources name.
struct SourceKeys {
  // Message IDs are kept as ints. components and titles hold the keys found in ComponentText and
  // TitleText calls.
  QSet<int> messages;
  QSet<QString> components, titles;
};

SourceKeys keysInSources() {
  SourceKeys keys;
  // The program names a message only through the enumeration.
  const test::MessageIdList ids = test::messageIdsInSource();
  for (const QString &fault : ids.faults)
    ADD_FAILURE() << fault.toStdString();
  for (const test::MessageIdEntry &entry : ids.entries)
    keys.messages.insert(entry.id);
  // Only calls whose key is one string literal match. For example
  // ComponentText(QStringLiteral("cmdSearch")) adds "cmdSearch" to components, while keys put
  // together at run time are not found.
  const QRegularExpression textCall(
      QStringLiteral(R"re((ComponentText|TitleText)\(QStringLiteral\("([^"]+)"\)\))re"));
  QDirIterator it(QStringLiteral(QUENDRIL_SOURCE_DIR "/src"),
                  {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    // A file that cannot be opened reads as empty and adds no keys.
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    auto t = textCall.globalMatch(text);
    while (t.hasNext()) {
      const auto match = t.next();
      (match.captured(1) == QLatin1String("TitleText") ? keys.titles : keys.components)
          .insert(match.captured(2));
    }
  }
  return keys;
}

} // namespace

TEST_F(Captions, EveryKeyTheMainWindowLooksUpHasATextInAllThreeLanguages) {
  // Three languages by two caption variants gives six starts, each ended with mnuExit_Click so the
  // next start() begins afresh.
  for (const char *language : {"0", "1", "2"}) {
    for (const char *patientCaptions : {"0", "1"}) {
      setting("GUI", "Language", QString::fromLatin1(language));
      setting("GUI", "PatientCaptions", QString::fromLatin1(patientCaptions));
      start();
      // missingKeys collects every lookup during start-up that found no text. Sorting makes the
      // failure message stable.
      QStringList missing = station->language->missingKeys().values();
      missing.sort();
      EXPECT_TRUE(missing.isEmpty())
          << "language " << language << ": " << missing.join(QStringLiteral(", ")).toStdString();
      for (QObject *o : window->findChildren<QObject *>()) {
        auto *b = qobject_cast<QAbstractButton *>(o);
        // Only buttons that carry a langKey property get their caption from the database, so only
        // those must not be empty.
        if (b && o->property("langKey").isValid()) {
          EXPECT_FALSE(b->text().isEmpty()) << o->objectName().toStdString();
        }
      }
      window->mnuExit_Click();
    }
  }
}

TEST_F(Captions, TheLanguageSettingChoosesTheTexts) {
  const struct {
    const char *setting;
    const char *column;
  } cases[] = {
      {"0", "DeutschValue"}, {"1", "EnglishValue"}, {"2", "SvenskaValue"}, {"7", "EnglishValue"}};
  for (const auto &c : cases) {
    setting("GUI", "Language", QString::fromLatin1(c.setting));
    start();
    QString expected;
    {
      // A separate connection name keeps the program's own connection untouched. The inner scope
      // destroys db before removeDatabase, as Qt requires.
      QSqlDatabase db =
          QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
      db.setDatabaseName(st.path(QStringLiteral("GUI/guilang.dat")));
      db.open();
      QSqlQuery q(db);
      q.exec(QStringLiteral("SELECT %1 FROM tblComponents WHERE ComponentName = 'cmdSearch'")
                 .arg(QLatin1String(c.column)));
      q.next();
      expected = q.value(0).toString();
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(window->ui().cmdSearch->text(), expected) << c.setting;
    window->mnuExit_Click();
  }
}

TEST_F(Captions, EveryMessageAndKeyNamedInTheSourcesExistsInAllThreeLanguages) {
  const SourceKeys keys = keysInSources();
  // IDs 6 and 47 show that the scan found the main window's messages at all, so an empty scan
  // cannot pass.
  EXPECT_TRUE(keys.messages.contains(6) && keys.messages.contains(47))
      << "the scan found the main window's messages";
  QSet<int> ids = keys.messages;
  // IDs 1 to 80 are checked as well, whether or not the scan found them.
  for (int id = 1; id <= 80; ++id)
    ids.insert(id);
  for (int language : {0, 1, 2}) {
    Language lang(QStringLiteral(QUENDRIL_TEST_DATA "/GUI/guilang.dat"), language);
    ASSERT_TRUE(lang.OpenLanguageDb());
    for (int id : ids)
      EXPECT_FALSE(lang.MessageText(MessageId{id}).trimmed().isEmpty())
          << "message " << id << " language " << language;
    for (const QString &key : keys.components)
      EXPECT_FALSE(lang.ComponentText(key).isEmpty())
          << key.toStdString() << " language " << language;
    for (const QString &key : keys.titles)
      EXPECT_FALSE(lang.TitleText(key).isEmpty()) << key.toStdString() << " language " << language;
    lang.CloseLanguageDb();
  }
}

TEST_F(Captions, AKeyWithoutTextEmptiesTheDesignCaption) {
  start();
  auto *button = new QPushButton(QStringLiteral("design text"), window.get());
  // A key with no text must empty the button's design caption and be recorded as
  // "tblComponents:cmdNoSuchCaption". The label gets a key that has a text, so its caption must
  // change.
  setCaptionKey(button, QStringLiteral("cmdNoSuchCaption"));
  auto *label = new QLabel(QStringLiteral("design"), window.get());
  setCaptionKey(label, QStringLiteral("lblBodypart"), true);
  window->InitFormControls();
  EXPECT_EQ(button->text(), QString());
  EXPECT_FALSE(label->text().isEmpty());
  EXPECT_NE(label->text(), QStringLiteral("design"));
  EXPECT_TRUE(
      station->language->missingKeys().contains(QStringLiteral("tblComponents:cmdNoSuchCaption")));
}

TEST_F(Captions, PatientPanelUsesThePatientHeadingsWhenConfigured) {
  setting("GUI", "Language", QStringLiteral("1"));
  setting("GUI", "PatientCaptions", QStringLiteral("1"));
  start();
  QTreeWidget *panel = window->ui().ListView1;
  // The panel has eight headings. Items 1 and 3 use their PAT variants when PatientCaptions is 1,
  // and item 2 keeps the common heading.
  ASSERT_EQ(panel->topLevelItemCount(), 8);
  EXPECT_EQ(panel->topLevelItem(0)->text(0),
            station->language->TitleText(QStringLiteral("ListView1.Item(1)PAT")));
  EXPECT_EQ(panel->topLevelItem(1)->text(0),
            station->language->TitleText(QStringLiteral("ListView1.Item(2)")));
  EXPECT_EQ(panel->topLevelItem(2)->text(0),
            station->language->TitleText(QStringLiteral("ListView1.Item(3)PAT")));
}
