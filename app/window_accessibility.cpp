#include "app/window_accessibility.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/detail_display.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_label.h"

namespace kestrine {
namespace {

// A label's or button's text as a name: without the mnemonic's ampersand and a closing colon.
QString NameOf(const QString& text) {
    QString name = text;
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    return name;
}

}  // namespace

void NameControls(TfrmDataTool& w) {
    // The date boxes stand by the buttons that pick their dates.
    w.edtBegDate->setAccessibleName(QStringLiteral("Beginning Date"));
    w.edtBegDate->setAccessibleDescription(NameOf(w.btnGetStarted->text()));
    w.dtpkrBegDate->setAccessibleName(QStringLiteral("Beginning Date Calendar"));
    w.edtEndDate->setAccessibleName(QStringLiteral("Ending Date"));
    w.edtEndDate->setAccessibleDescription(NameOf(w.btnEnding->text()));
    w.dtpkrEndDate->setAccessibleName(QStringLiteral("Ending Date Calendar"));
    w.lblDir->setAccessibleName(QStringLiteral("Export Folder"));
    w.edtFilter->setAccessibleName(NameOf(w.lblFilter->text()));
    w.lblFilter->setBuddy(w.edtFilter);
    const QString banner = NameOf(w.lblSelectCustomDataBanner->text());
    for (int i = 0; i < 3; ++i) {
        // "1", "2", "3" beside each box, under the banner "Select custom data...".
        w.cbxCustomData[i]->setAccessibleName(QStringLiteral("Custom Data %1").arg(i + 1));
        w.cbxCustomData[i]->setAccessibleDescription(banner);
        w.lblCustomData[i]->setBuddy(w.cbxCustomData[i]);
    }
    w.GrdMain->setAccessibleName(QStringLiteral("Purchase Orders"));
    w.grdItem->setAccessibleName(QStringLiteral("Item Detail"));
    w.grdItem->setAccessibleDescription(NameOf(w.Label1->text()));
    w.lblDisRecFound->setAccessibleName(NameOf(w.lblRecFound->text()));
    w.lblRecFound->setBuddy(w.GrdMain);
    w.Label1->setBuddy(w.grdItem);
    w.lblProgress->setAccessibleName(QStringLiteral("Progress"));
}

}  // namespace kestrine
