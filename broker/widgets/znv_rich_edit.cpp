#include "broker/widgets/znv_rich_edit.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include "broker/process_state.h"

namespace kestrine {

namespace {

TZNVRichEdit::TLinkOpener& LinkOpener() {
    static TProcessWide<TZNVRichEdit::TLinkOpener> opener;
    return *opener;
}

// Web links only: a scheme of the web or mail, or a bare address starting with "www.".
const QRegularExpression& LinkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(((?:https?|ftp)://|mailto:|www\.)[^\s<>"]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

TZNVRichEdit::TZNVRichEdit(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    // Left on, the browser would follow a clicked link itself and load it in place of the text;
    // mousePressEvent does the opening.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    FColor = palette().color(QPalette::Base);
    FFontColor = palette().color(QPalette::Text);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over a link.
    setMouseTracking(true);
    // The I-beam over the text from the start, not only once the mouse has moved.
    viewport()->setCursor(Qt::IBeamCursor);
    Render();
}

void TZNVRichEdit::SetLines(const QStringList& lines) {
    FLines = lines;
    Render();
}

void TZNVRichEdit::AddLine(const QString& line) {
    FLines.append(line);
    Render();
}

void TZNVRichEdit::Clear() {
    FLines.clear();
    Render();
}

void TZNVRichEdit::SetText(const QString& text) {
    QString normal = text;
    // Pairs go first: "a\r\nb" becomes two lines, where replacing the lone \r first would make
    // three.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FLines = normal.isEmpty() ? QStringList() : normal.split(QLatin1Char('\n'));
    Render();
}

void TZNVRichEdit::SetURLDetect(bool detect) {
    if (detect == FURLDetect) {
        return;
    }
    // Render clears the flag, so it is saved here and put back after.
    bool modified = Modified();
    FURLDetect = detect;
    Render();
    SetModified(modified);
}

void TZNVRichEdit::SetColor(const QColor& color) {
    FColor = color;
    ApplyColors();
}

void TZNVRichEdit::SetFontColor(const QColor& color) {
    FFontColor = color;
    ApplyColors();
}

bool TZNVRichEdit::Modified() const {
    return document()->isModified();
}
void TZNVRichEdit::SetModified(bool modified) {
    document()->setModified(modified);
}

QList<QPair<int, int>> TZNVRichEdit::FindLinks(const QString& text) {
    QList<QPair<int, int>> found;
    auto it = LinkPattern().globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        QString link = m.captured();
        // Sentence punctuation after an address is not part of it.
        int length = link.size();
        while (length > 0 && QStringLiteral(".,;:!?)]}'").contains(link[length - 1])) {
            --length;
        }
        // A scheme or "www." with nothing after it is no address.
        if (length > m.capturedLength(1)) {
            found.append({static_cast<int>(m.capturedStart()), length});
        }
    }
    return found;
}

QStringList TZNVRichEdit::Links() const {
    QStringList links;
    if (!FURLDetect) {
        return links;
    }
    QString text = Text();
    for (const auto& [start, length] : FindLinks(text)) {
        links.append(text.mid(start, length));
    }
    return links;
}

void TZNVRichEdit::Render() {
    int scroll = verticalScrollBar()->value();
    QString text = Text();
    // Built by hand so no format of an earlier rendering (a link's) carries over.
    document()->clear();
    setCurrentCharFormat(QTextCharFormat());
    QTextCursor cursor(document());
    QTextCharFormat plain;
    QTextCharFormat anchor;
    anchor.setAnchor(true);
    anchor.setFontUnderline(true);
    anchor.setForeground(palette().color(QPalette::Link));
    int at = 0;
    if (FURLDetect) {
        for (const auto& [start, length] : FindLinks(text)) {
            cursor.insertText(text.mid(at, start - at), plain);
            QString link = text.mid(start, length);
            anchor.setAnchorHref(link);
            cursor.insertText(link, anchor);
            at = start + length;
        }
    }
    cursor.insertText(text.mid(at), plain);
    setTextCursor(QTextCursor(document()));
    SetModified(false);
    // Comes last because emptying and refilling the document loses the position; the bar limits
    // the value when the new text is shorter.
    verticalScrollBar()->setValue(scroll);
}

void TZNVRichEdit::ApplyColors() {
    QPalette p = palette();
    p.setColor(QPalette::Base, FColor);
    p.setColor(QPalette::Text, FFontColor);
    setPalette(p);
}

void TZNVRichEdit::SetLinkOpener(TLinkOpener opener) {
    LinkOpener() = std::move(opener);
}

void TZNVRichEdit::OpenLink(const QUrl& url) {
    if (LinkOpener()) {
        LinkOpener()(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void TZNVRichEdit::mousePressEvent(QMouseEvent* event) {
    if (FURLDetect && event->button() == Qt::LeftButton) {
        QString href = anchorAt(event->position().toPoint());
        if (!href.isEmpty()) {
            // Select the link's text, then hand that text to the desktop.
            QTextCursor at = cursorForPosition(event->position().toPoint());
            QTextCursor link = at;
            QTextBlock block = at.block();
            // The click position lies between characters, so both ends of a fragment count as
            // inside it. A link holds no white space and so stays within one block.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QTextFragment fragment = it.fragment();
                if (fragment.charFormat().isAnchor() &&
                    fragment.charFormat().anchorHref() == href &&
                    fragment.position() <= at.position() &&
                    at.position() <= fragment.position() + fragment.length()) {
                    link.setPosition(fragment.position());
                    link.setPosition(fragment.position() + fragment.length(),
                                     QTextCursor::KeepAnchor);
                    break;
                }
            }
            setTextCursor(link);
            OpenLink(QUrl::fromUserInput(link.hasSelection() ? link.selectedText() : href));
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void TZNVRichEdit::mouseMoveEvent(QMouseEvent* event) {
    QTextBrowser::mouseMoveEvent(event);
    bool overLink = FURLDetect && !anchorAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

}  // namespace kestrine
