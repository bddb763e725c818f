/*
 * Runs the money reports from their menu items: each handler asks for a period or a year where it
 * needs one, stops if the dialog is cancelled, and then calls the report's maker inside Guarded.
 * No target file is passed, so the workbooks open for the user.
 */
#include "money_reports.h"

#include <exception>

#include "balance_report.h"
#include "collections_reports.h"
#include "contor.h"
#include "hooks.h"
#include "report_common.h"
#include "tperselect.h"
#include "tselan.h"

namespace reports {

namespace {

template <typename Fn>
void Guarded(Fn fn) {
  try {
    fn();
  } catch (const std::exception& error) {
    // The progress window is hidden first, so it does not stay up behind the error box.
    core::WindowProgress().hide();
    core::Ask(QStringLiteral("Salubritate"), QString::fromUtf8(error.what()), core::kOk, core::kEroare);
  }
}

}  // namespace

void Bilantanaliticsintetic1Click() {
  Guarded([] { MakeBalanceReport(core::WindowProgress()); });
}

void BorderouIncasari1Click() {
  TPerSelect& period = TPerSelect::Instance();
  if (!period.Execute(QStringLiteral("Borderou Incasari"))) return;
  Guarded([&] {
    ProgressScope scope(core::WindowProgress(), QStringLiteral("Creez Borderoul incasarilor..."), 1);
    MakeBorderouIncasari(period.firstDay(), period.lastDay());
  });
}

void Centralizatorincasaripeani1Click() {
  Guarded([] {
    // Reading the years comes before the dialog and can fail too, so the dialog runs inside the
    // guard here.
    const QStringList years = CollectionYears();
    TSelAn& picker = TSelAn::Instance();
    if (!picker.Execute(QStringLiteral("Centralizator incasari"), years)) return;
    MakeCollectionsByYear(picker.year().toInt(), core::WindowProgress());
  });
}

void CentralizatorUrm(bool notices) {
  const ActKind kind = notices ? ActKind::Notice : ActKind::Summons;
  const QString title = ActsTitle(kind);
  TPerSelect& period = TPerSelect::Instance();
  if (!period.Execute(title)) return;
  Guarded([&] {
    QString made;
    {
      ProgressScope scope(core::WindowProgress(), QStringLiteral("Creez ") + title + QStringLiteral("..."), 1);
      made = MakeActsSummary(kind, period.firstDay(), period.lastDay());
    }
    // The inner block has ended the ProgressScope by now, before this box waits for the user.
    if (made.isEmpty())
      core::Ask(title, QString::fromLatin1(kNoActsMessage), core::kOk, core::kEroare);
  });
}

}  // namespace reports
