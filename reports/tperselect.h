#pragma once
// The period dialog shared by the cash register book, "Borderou Incasari" and
// "Centralizator Urmariri": a first and a last day. Created once; it keeps the
// dates last chosen (or set by a caller) from one report to the next.
#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;

namespace reports {

class TPerSelect : public QDialog {
  Q_OBJECT
 public:
  // The one dialog of the program (created on first use with the last day
  // today and the first day six months earlier).
  static TPerSelect& Instance();

  explicit TPerSelect(QWidget* parent = nullptr);

  // Shows the dialog modally with `title` as caption; true only when it was
  // closed by a valid "&Am ales". Read the dates from Data0 and Data1 after.
  bool Execute(const QString& title);

  QDate firstDay() const;
  QDate lastDay() const;
  void setPeriod(const QDate& first, const QDate& last);

  QDateEdit* Data0;
  QDateEdit* Data1;

 public slots:
  void MemoButClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* Label2;
  QLabel* Label3;
  QPushButton* MemoBut;
  QPushButton* CloseBut;
};

// The show operation of the period dialog.
bool SelectPeriod(const QString& title);

}  // namespace reports
