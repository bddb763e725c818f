#pragma once
// The year picker: a list of years the caller fills, "&Am ales" and "&Renunt".
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

namespace reports {

class TSelAn : public QDialog {
  Q_OBJECT
 public:
  static TSelAn& Instance();
  explicit TSelAn(QWidget* parent = nullptr);

  // Shows the years (the first selected) under `caption`; true only when
  // closed by "&Am ales" with a year selected. The year is AnulC's text.
  bool Execute(const QString& caption, const QStringList& years);
  QString year() const;

  QComboBox* AnulC;
  QPushButton* AmAlesB;
  QPushButton* RenuntB;

 public slots:
  void AmAlesBClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace reports
