/*
 * Builds a fixed-size dialog by placing each child widget at pixel coordinates, with no layout
 * manager. The constructor creates the logo, a column of text lines, a sunken frame and the
 * warning label over it, then the button that closes the dialog. The warning comes last among the
 * texts because its font is fitted to the space WarningRoom measures from the finished frame and
 * label.
 */
#include "app/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "app/pictures.h"

namespace kestrine {

namespace {

// Left edge 72 clears the logo, which ends at 57. Without a layout nothing else sizes the label,
// so adjustSize fits it to its text.
QLabel* LabelAt(QWidget* parent, const QString& name, const QString& text, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(72, top);
    label->adjustSize();
    return label;
}

// The warning keeps its laid-out place and width. A font whose lines would reach below the frame
// around it is made smaller, in half points, until every line shows inside.
void FitInside(QLabel& label, int height) {
    constexpr qreal kSmallestPoints = 6.0;
    QFont font = label.font();
    // The height is asked again after each setFont, since a smaller font can also wrap into fewer
    // lines. From 7.65 points the steps are 7.15, 6.65, 6.15 and 6.0, where the loop ends even if
    // the text is still too tall.
    while (label.heightForWidth(label.width()) > height && font.pointSizeF() > kSmallestPoints) {
        font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() - 0.5));
        label.setFont(font);
    }
}

}  // namespace

TdlgAbout::TdlgAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgAbout"));
    setWindowTitle(QStringLiteral("About Kestrine Version 5.1.207.1 Brennic Patch 207"));
    // A dialog border: fixed size, no minimise or maximise, no context help.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFixedSize(491, 212);

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(8, 8, 49, 41);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(LogoPicture());

    lblTitle = LabelAt(this, QStringLiteral("lblTitle"), QStringLiteral("Kestrine"), 8);
    lblOrganisation =
        LabelAt(this, QStringLiteral("lblOrganisation"),
                QStringLiteral("Developed by the Orvane Logistics Systems group"), 24);
    lblVersion = LabelAt(this, QStringLiteral("lblVersion"),
                         QStringLiteral("Version 5.1.207 (Brennic Patch 207)"), 40);
    lblDate = LabelAt(this, QStringLiteral("lblDate"), QStringLiteral("Compiled: June 2018"), 56);
    lblPatchName = LabelAt(this, QStringLiteral("lblPatchName"), QStringLiteral("KWY*5.1*207"), 72);

    // Created before lblWarn, so the label stacks above its sibling frame.
    bvlWarn = new QFrame(this);
    bvlWarn->setObjectName(QStringLiteral("bvlWarn"));
    bvlWarn->setFrameShape(QFrame::Box);
    bvlWarn->setFrameShadow(QFrame::Sunken);
    bvlWarn->setGeometry(24, 88, 313, 57);

    lblWarn = new QLabel(this);
    lblWarn->setObjectName(QStringLiteral("lblWarn"));
    lblWarn->setWordWrap(true);
    lblWarn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblWarn->setText(QStringLiteral(
        "Warning: unauthorised access to or misuse of this system and its data is a federal "
        "crime. All use of the data must follow the organisation's security and privacy "
        "policy."));
    lblWarn->setGeometry(31, 97, 286, 64);
    QFont small = lblWarn->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblWarn->setFont(small);
    // Needs the geometry of both widgets and the reduced font already set.
    FitInside(*lblWarn, WarningRoom());

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(143, 164, 75, 25);
    btnOK->setDefault(true);
    // accept() hides the dialog without deleting it, so it can be shown again.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// The frame's contents are moved into dialog coordinates to compare with the label.
// QRect::bottom() is the last row inside, hence the + 1: with a two-pixel border that is 142 - 97
// + 1 = 46, less than the label's 64.
int TdlgAbout::WarningRoom() const {
    const QRect inside = bvlWarn->contentsRect().translated(bvlWarn->pos());
    return std::min(lblWarn->height(), inside.bottom() - lblWarn->y() + 1);
}

}  // namespace kestrine
