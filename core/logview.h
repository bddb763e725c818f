#pragma once
// The log viewer: a read-only grid of every Log row, oldest first, opened with
// the newest entry selected.
#include <QDialog>
#include <QHeaderView>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace core {

// The large centred heading of a window (objectName "TitluL").
QLabel* MakeHeading(const QString& text, QWidget* parent);

// A horizontal header of two rows: a band title drawn across a run of
// sections on the upper row, their own titles on the lower row; sections
// outside any band use both rows.
class BandedHeader : public QHeaderView {
  Q_OBJECT
 public:
  struct Band {
    int first;
    int last;
    QString title;
  };

  explicit BandedHeader(QWidget* parent = nullptr);
  void setBands(QList<Band> bands);
  const QList<Band>& bands() const { return bands_; }

  QSize sizeHint() const override;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  const Band* bandOf(int logicalIndex) const;
  QList<Band> bands_;
};

class TLogView : public QDialog {
  Q_OBJECT
 public:
  explicit TLogView(QWidget* parent = nullptr);

  // Reads every Log row ordered by IDLOG and selects the newest (the last).
  // Engine errors pass on as core::SqlError.
  void LoadRows();
  // Forgets the rows read (done when the window closes).
  void ClearRows();

  QTableView* grid() const { return grid_; }
  QStandardItemModel* model() const { return model_; }

 protected:
  void done(int result) override;

 private slots:
  void InchideBClick();

 private:
  QLabel* title_ = nullptr;
  QTableView* grid_ = nullptr;
  BandedHeader* header_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QPushButton* inchide_ = nullptr;
};

// Opens the viewer modally over `parent` (the window is made once and reused).
void ShowLog(QWidget* parent = nullptr);

}  // namespace core
