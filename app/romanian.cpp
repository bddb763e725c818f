/*
 * Turns Qt's own interface texts and calendars Romanian through two hooks on the application. A
 * translator looks the English source text up in a fixed table and answers only for Qt's classes,
 * and an event filter sets the locale of calendars and date fields as they are polished or shown.
 * InstallRomanian puts both in place and lays Qt's own catalogue over the table when it loads, so
 * the table then fills only the gaps. A text found in neither stays English. RunProgram calls it
 * before it makes the windows, so the texts they fetch while being built are already translated.
 */
#include "romanian.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

namespace {

// Qt carries no Romanian translation of its widgets in the versions Debian
// ships; these are the texts of Qt's own that the program's windows show.
// Written without diacritics, like every text of the program.
const QHash<QString, QString>& Texts() {
  // The key is the English source text exactly as Qt passes it, with its & mark, %1 and line
  // breaks; one differing character and the text stays English. "Cancel" and "&Cancel" are
  // therefore two entries. A translation must keep %1, where Qt puts the file name, but the & may
  // move to another letter: "Cu&t" becomes "&Taie". The class that asks is not part of the key, so
  // a source text has the same translation in all of Qt's dialogs.
  static const QHash<QString, QString> texts = {
      // Standard buttons (QPlatformTheme, QDialogButtonBox).
      {QStringLiteral("OK"), QStringLiteral("OK")},
      {QStringLiteral("Save"), QStringLiteral("Salveaza")},
      {QStringLiteral("Save All"), QStringLiteral("Salveaza tot")},
      {QStringLiteral("Open"), QStringLiteral("Deschide")},
      {QStringLiteral("&Yes"), QStringLiteral("&Da")},
      {QStringLiteral("Yes to &All"), QStringLiteral("Da la &toate")},
      {QStringLiteral("&No"), QStringLiteral("&Nu")},
      {QStringLiteral("N&o to All"), QStringLiteral("N&u la toate")},
      {QStringLiteral("Abort"), QStringLiteral("Abandoneaza")},
      {QStringLiteral("Retry"), QStringLiteral("Reincearca")},
      {QStringLiteral("Ignore"), QStringLiteral("Ignora")},
      {QStringLiteral("Close"), QStringLiteral("Inchide")},
      {QStringLiteral("Cancel"), QStringLiteral("Renunt")},
      {QStringLiteral("&Cancel"), QStringLiteral("&Renunt")},
      {QStringLiteral("Discard"), QStringLiteral("Nu salva")},
      {QStringLiteral("Help"), QStringLiteral("Ajutor")},
      {QStringLiteral("Apply"), QStringLiteral("Aplica")},
      {QStringLiteral("Reset"), QStringLiteral("Reface")},
      {QStringLiteral("Restore Defaults"), QStringLiteral("Valorile initiale")},
      // Context menus of text fields and number fields.
      {QStringLiteral("&Undo"), QStringLiteral("&Anuleaza")},
      {QStringLiteral("&Redo"), QStringLiteral("&Refa")},
      {QStringLiteral("Cu&t"), QStringLiteral("&Taie")},
      {QStringLiteral("&Copy"), QStringLiteral("&Copiaza")},
      {QStringLiteral("&Paste"), QStringLiteral("&Lipeste")},
      {QStringLiteral("Delete"), QStringLiteral("Sterge")},
      {QStringLiteral("Select All"), QStringLiteral("Selecteaza tot")},
      {QStringLiteral("&Select All"), QStringLiteral("&Selecteaza tot")},
      {QStringLiteral("&Step up"), QStringLiteral("&Creste")},
      {QStringLiteral("Step &down"), QStringLiteral("&Scade")},
      {QStringLiteral("Copy &Link Location"), QStringLiteral("Copiaza &adresa legaturii")},
      // Scroll bars.
      {QStringLiteral("Scroll here"), QStringLiteral("Deruleaza aici")},
      {QStringLiteral("Left edge"), QStringLiteral("Marginea stanga")},
      {QStringLiteral("Top"), QStringLiteral("Sus")},
      {QStringLiteral("Right edge"), QStringLiteral("Marginea dreapta")},
      {QStringLiteral("Bottom"), QStringLiteral("Jos")},
      {QStringLiteral("Page left"), QStringLiteral("O pagina la stanga")},
      {QStringLiteral("Page up"), QStringLiteral("O pagina in sus")},
      {QStringLiteral("Page right"), QStringLiteral("O pagina la dreapta")},
      {QStringLiteral("Page down"), QStringLiteral("O pagina in jos")},
      {QStringLiteral("Scroll left"), QStringLiteral("Deruleaza la stanga")},
      {QStringLiteral("Scroll up"), QStringLiteral("Deruleaza in sus")},
      {QStringLiteral("Scroll right"), QStringLiteral("Deruleaza la dreapta")},
      {QStringLiteral("Scroll down"), QStringLiteral("Deruleaza in jos")},
      // File and folder dialogs.
      {QStringLiteral("Look in:"), QStringLiteral("Cauta in:")},
      {QStringLiteral("File &name:"), QStringLiteral("&Nume fisier:")},
      {QStringLiteral("Folder &name:"), QStringLiteral("&Nume director:")},
      {QStringLiteral("Directory:"), QStringLiteral("Director:")},
      {QStringLiteral("Files of type:"), QStringLiteral("Fisiere de tipul:")},
      {QStringLiteral("&Choose"), QStringLiteral("&Alege")},
      {QStringLiteral("&Open"), QStringLiteral("&Deschide")},
      {QStringLiteral("&Save"), QStringLiteral("&Salveaza")},
      {QStringLiteral("Back"), QStringLiteral("Inapoi")},
      {QStringLiteral("Forward"), QStringLiteral("Inainte")},
      {QStringLiteral("Go back"), QStringLiteral("Inapoi")},
      {QStringLiteral("Go forward"), QStringLiteral("Inainte")},
      {QStringLiteral("Parent Directory"), QStringLiteral("Directorul parinte")},
      {QStringLiteral("Go to the parent directory"), QStringLiteral("Directorul parinte")},
      {QStringLiteral("Create New Folder"), QStringLiteral("Director nou")},
      {QStringLiteral("Create a New Folder"), QStringLiteral("Director nou")},
      {QStringLiteral("List View"), QStringLiteral("Lista")},
      {QStringLiteral("Change to list view mode"), QStringLiteral("Arata ca lista")},
      {QStringLiteral("Detail View"), QStringLiteral("Detalii")},
      {QStringLiteral("Change to detail view mode"), QStringLiteral("Arata cu detalii")},
      {QStringLiteral("Name"), QStringLiteral("Nume")},
      {QStringLiteral("Size"), QStringLiteral("Marime")},
      {QStringLiteral("Type"), QStringLiteral("Tip")},
      {QStringLiteral("Kind"), QStringLiteral("Tip")},
      {QStringLiteral("Date Modified"), QStringLiteral("Data modificarii")},
      {QStringLiteral("New Folder"), QStringLiteral("Director nou")},
      {QStringLiteral("&New Folder"), QStringLiteral("Director &nou")},
      {QStringLiteral("&Rename"), QStringLiteral("&Redenumeste")},
      {QStringLiteral("&Delete"), QStringLiteral("&Sterge")},
      {QStringLiteral("Show &hidden files"), QStringLiteral("Arata fisierele &ascunse")},
      {QStringLiteral("Find Directory"), QStringLiteral("Alegeti directorul")},
      {QStringLiteral("Save As"), QStringLiteral("Salveaza ca")},
      {QStringLiteral("All Files (*)"), QStringLiteral("Toate fisierele (*)")},
      {QStringLiteral("Directories"), QStringLiteral("Directoare")},
      {QStringLiteral("Recent Places"), QStringLiteral("Locuri recente")},
      {QStringLiteral("Computer"), QStringLiteral("Calculatorul")},
      {QStringLiteral("My Computer"), QStringLiteral("Calculatorul")},
      {QStringLiteral("File"), QStringLiteral("Fisier")},
      {QStringLiteral("File Folder"), QStringLiteral("Director")},
      {QStringLiteral("Folder"), QStringLiteral("Director")},
      {QStringLiteral("Directory"), QStringLiteral("Director")},
      {QStringLiteral("Drive"), QStringLiteral("Disc")},
      {QStringLiteral("Unknown"), QStringLiteral("Necunoscut")},
      {QStringLiteral("Sidebar"), QStringLiteral("Bara laterala")},
      {QStringLiteral("Remove"), QStringLiteral("Elimina")},
      {QStringLiteral("Are you sure you want to delete '%1'?"), QStringLiteral("Stergeti '%1'?")},
      {QStringLiteral("Could not delete directory."), QStringLiteral("Nu pot sterge directorul.")},
      {QStringLiteral("%1 already exists.\nDo you want to replace it?"),
       QStringLiteral("%1 exista deja.\nDoriti sa il inlocuiti?")},
      {QStringLiteral("%1\nFile not found.\nPlease verify the correct file name was given."),
       QStringLiteral("%1\nFisierul nu exista.\nVerificati numele scris.")},
      {QStringLiteral("%1\nDirectory not found.\nPlease verify the correct directory name was given."),
       QStringLiteral("%1\nDirectorul nu exista.\nVerificati numele scris.")},
      // Calendar.
      {QStringLiteral("Previous Month"), QStringLiteral("Luna anterioara")},
      {QStringLiteral("Next Month"), QStringLiteral("Luna urmatoare")},
      {QStringLiteral("Week"), QStringLiteral("Sapt.")},
  };
  // Handed out by reference, so the lookups, one for each text Qt asks for, do not copy the table.
  return texts;
}

// A translator that needs no file. Qt asks the installed translators one after the other and takes
// the first answer that is not a null string.
class ProgramTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // The base class calls itself empty when no file is loaded, and installTranslator would then
  // return false and send no LanguageChange event.
  bool isEmpty() const override { return false; }
  // The context is the name of the class that asks. With "QPlatformTheme" and "&Yes" the result is
  // "&Da"; with "TStart" as context it is a null string, whatever the text. An empty context is
  // turned down as well, because its first character is the closing zero.
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    // Neither value chooses a text: the table holds a single form for each source text, without
    // plurals.
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    // Only Qt's own classes: the program's texts are Romanian already.
    if (!context || context[0] != 'Q' || !sourceText) return {};
    // A missing key gives a null string, which Qt reads as "no translation" and goes on to the
    // next translator or to the source text.
    return Texts().value(QString::fromUtf8(sourceText));
  }
};

// Calendars and date fields get the Romanian locale as they are made, so
// month and day names read in Romanian while numbers elsewhere keep the
// program's fixed format.
class RomanianCalendars : public QObject {
 public:
  using QObject::QObject;
  // Sees the events of the program's widgets before they do, because it is installed on the
  // application. Polish comes once, before a widget is first shown; Show comes again at later
  // openings and sets the locale back if it was changed in between.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
      // The casts give null for other widgets, which pass untouched. QDateEdit and QTimeEdit
      // derive from QDateTimeEdit and so are covered, and the calendar a date field drops down is
      // a QCalendarWidget that comes through here by itself.
      if (auto* calendar = qobject_cast<QCalendarWidget*>(watched)) Romanian(calendar);
      else if (auto* edit = qobject_cast<QDateTimeEdit*>(watched)) Romanian(edit);
    }
    // True would stop the event here, and the widget would never be polished or told that it is
    // shown.
    return false;
  }

 private:
  static void Romanian(QWidget* widget) {
    static const QLocale ro(QLocale::Romanian, QLocale::Romania);
    // This runs at each show, so the locale is set only when it differs: setLocale also reaches
    // the child widgets and sends them change events.
    if (widget->locale() != ro) widget->setLocale(ro);
    // These two settings are applied on each pass, even when the locale already matches, so a
    // window that chooses another first day loses it at the next show.
    if (auto* calendar = qobject_cast<QCalendarWidget*>(widget)) {
      // A Romanian week begins on Monday; short day names ("lun.") fit the header.
      calendar->setFirstDayOfWeek(Qt::Monday);
      calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    }
  }
};

}  // namespace

void InstallRomanian(QApplication& app) {
  // Makes a second call do nothing; otherwise the translators and the event filter would be
  // installed twice.
  static ProgramTexts* ours = nullptr;
  if (ours) return;
  ours = new ProgramTexts(&app);
  // Installed first and so asked last: "Cancel" reaches the table only when Qt's catalogue is
  // absent or has no text for it.
  app.installTranslator(ours);
  // Qt's own Romanian, when installed, is asked first (the last translator
  // installed is asked first).
  auto* qt = new QTranslator(&app);
  // Looks in Qt's translations directory for a file named after the locale, such as qtbase_ro.qm.
  // Without one the new translator is deleted and the table works alone.
  if (qt->load(QLocale(QLocale::Romanian, QLocale::Romania), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(qt);
  else
    delete qt;
  // The application owns the filter. Dialogs that Qt builds itself are covered too, so no window
  // has to set the locale of its date fields.
  app.installEventFilter(new RomanianCalendars(&app));
}

}  // namespace app
