#pragma once

#include <QColor>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace kestrine {

// Read-only rich text box of the sign-on windows. With URLDetect on, web links in the text are
// shown as links; pressing the left button on one selects it and opens it with the desktop's
// default handler, without asking the application first.
class TZNVRichEdit : public QTextBrowser {
    Q_OBJECT

  public:
    using TLinkOpener = std::function<void(const QUrl&)>;

    explicit TZNVRichEdit(QWidget* parent = nullptr);

    // The text as plain lines, whatever the link setting.
    QStringList Lines() const { return FLines; }
    void SetLines(const QStringList& lines);
    void AddLine(const QString& line);
    void Clear();
    QString Text() const { return FLines.join(QLatin1Char('\n')); }
    void SetText(const QString& text);

    bool URLDetect() const { return FURLDetect; }
    // Takes effect at once; the text and its modified flag stay.
    void SetURLDetect(bool detect);

    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    // The font's colour (the text colour).
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor& color);

    bool Modified() const;
    void SetModified(bool modified);

    // The web links found in the text, in order (empty while URLDetect is off).
    QStringList Links() const;

    // Opens the links of every box; the desktop's default handler unless replaced (tests).
    static void SetLinkOpener(TLinkOpener opener);
    static void OpenLink(const QUrl& url);

    // The web addresses of text, as (start, length) pairs; what counts as a link.
    static QList<QPair<int, int>> FindLinks(const QString& text);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void Render();
    void ApplyColors();

    QStringList FLines;
    bool FURLDetect = false;
    QColor FColor;
    QColor FFontColor;
};

}  // namespace kestrine
