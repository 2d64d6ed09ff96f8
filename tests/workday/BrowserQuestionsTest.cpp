// The image browser's questions that delete or give away: Enter keeps everything as it
// was (the default button is No), and only Yes acts.
#include "config/SettingsStore.h"
#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "records/RecordsFixture.h"
#include "support/TestImages.h"
#include "workday/ImageBrowser.h"
#include "workday/ImagesForm.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>

using namespace quendril;

namespace {

// The records fixture plus a loaded language, a settings store rooted in the station, a scripted
// message service and a dcmimg/ image store; reopened turns true only when the browser asks its
// site to reopen.
struct BrowserQuestions : test::RecordsFixture {
  std::unique_ptr<Language> lang;
  std::unique_ptr<SettingsStore> settings;
  ScriptedMessageService messages;
  QString store;
  bool reopened = false;

  void SetUp() override {
    RecordsFixture::SetUp();
    lang = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    lang->LoadMessages();
    settings = std::make_unique<SettingsStore>(st.root());
    store = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(store);
    // Enter on a box chooses its default button.
    messages.answerBy = [](const ScriptedMessageService::Shown &box) {
      // A YesNoDefaultNo box gets No, as Enter would give; any other box is answered Yes, so other
      // boxes do not hold up a case.
      return std::optional(box.buttons == MessageButtons::YesNoDefaultNo ? MessageAnswer::No
                                                                         : MessageAnswer::Yes);
    };
  }
  // Writes a 4x4 image whose pixel value is its column, names the file after its SOP instance UID
  // and records it with image() under the given patient and study. The UID it returns finds both
  // the file and the record.
  QString storedImage(const QString &patientId, const QString &studyUid) {
    dicom::DicomObject o = test::greyImage(4, 4, 8, [](int x, int) { return uint16_t(x); });
    o.setText(dicom::Tag{0x0010, 0x0020}, patientId);
    o.setText(dicom::Tag{0x0010, 0x0010}, QStringLiteral("Berg^Anna"));
    const QString uid = o.sopInstanceUid();
    o.write(store + uid + QStringLiteral(".dcm"));
    image(uid, patientId, studyUid, QDateTime(QDate(2026, 11, 23), QTime(9, 0)));
    return uid;
  }
  // The browser of a station where patient "P2" (Holm Per) is current with a study open.
  std::unique_ptr<ImageBrowser> browser() {
    BrowserSite site;
    site.currentPatientId = [] { return QStringLiteral("P2"); };
    site.openStudyUid = [] { return QStringLiteral("9.2"); };
    site.currentPatient = [] {
      PatientRecord p;
      p.PATID = QStringLiteral("P2");
      p.LastName = QStringLiteral("Holm");
      p.FirstName = QStringLiteral("Per");
      return p;
    };
    // reopen only raises the flag, which kept() in the two study cases checks stays false.
    site.reopen = [this](const PatientRecord &, const CurrentStudy &) { reopened = true; };
    return std::make_unique<ImageBrowser>(*rec, store, st.path(QStringLiteral("Export")), 1,
                                          messages, *lang, site);
  }
};

} // namespace

TEST_F(BrowserQuestions, EnterKeepsTheImagesAndTheOpenStudy) {
  patient(QStringLiteral("P1"), QStringLiteral("Berg"));
  patient(QStringLiteral("P2"), QStringLiteral("Holm"), QStringLiteral("Per"));
  const QString uid = storedImage(QStringLiteral("P1"), QStringLiteral("9.1"));
  // The request is for patient P1 while browser() reports P2 as current with study 9.2 open, so
  // opening it must ask before replacing P2.
  const BrowserRequest request{
      false, QStringLiteral("P1"), QStringLiteral("Berg"), QStringLiteral("Anna"), {}};
  const struct {
    const char *name;
    MessageId message;
    std::function<void()> act;
    std::function<bool()> kept;
  } cases[] = {
      {"Delete in the image list", MessageId::DeleteImagesQuestion,
       [&] {
         ImagesForm form(browser(), request, QStringLiteral("Berg"), *lang, messages, *settings);
         form.grid()->selectAll();
         form.deleteSelected();
         // After No, the grid still holds its one row.
         EXPECT_EQ(form.grid()->topLevelItemCount(), 1);
       },
       [&] {
         // Kept means the file is still on disk and the records still count exactly one image for
         // the UID.
         return QFileInfo::exists(store + uid + QStringLiteral(".dcm")) &&
                rec->countImage(uid) == 1;
       }},
      {"another patient's study opened over the open one", MessageId::ReplaceCurrentPatientQuestion,
       [&] {
         auto b = browser();
         b->open(b->load(request));
       },
       [&] { return !reopened; }},
      {"another patient's study chosen for new exposures", MessageId::ReplaceCurrentPatientQuestion,
       [&] {
         auto b = browser();
         b->open(b->load(request), true);
       },
       [&] { return !reopened; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so the single question counted below is the one raised by that
    // case's action.
    messages.shown.clear();
    c.act();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
    // Only the part of the language message before its first '%' is compared, as the shown text
    // may differ after it.
    EXPECT_TRUE(
        messages.shown[0].text.startsWith(lang->message(c.message).section(QLatin1Char('%'), 0, 0)))
        << messages.shown[0].text.toStdString();
    EXPECT_TRUE(c.kept());
  }
  // Yes acts: the other patient's study is opened for a look, the image deleted.
  messages.answerBy = nullptr;
  // From here on, each action gets one queued Yes in place of the Enter rule above.
  messages.answers = {MessageAnswer::Yes};
  auto b = browser();
  b->open(b->load(request));
  // Nothing resets reopened between the cases, so it first turns true here.
  EXPECT_TRUE(reopened);
  messages.answers = {MessageAnswer::Yes};
  ImagesForm form(browser(), request, QStringLiteral("Berg"), *lang, messages, *settings);
  form.grid()->selectAll();
  form.deleteSelected();
  // Yes removes both the image record and its file in dcmimg/.
  EXPECT_EQ(rec->countImage(uid), 0);
  EXPECT_FALSE(QFileInfo::exists(store + uid + QStringLiteral(".dcm")));
}
