/*
 * Writes the grid to CSV files and draws its rows onto printer pages or into a preview image.
 * Printing, previewing and counting share RunPageLayout, which measures the printer's paintable
 * area, has LayOutPages split the rows and columns into pages and then draws every page, one page
 * or none, as its mode says. Page totals add up in fPageCount, so the preview and the count set it
 * to 0 before their run. Write errors are shown to the user through Platform(), while a print job
 * that fails throws EPrinterError.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <system_error>

#include "grid/csv_writer.h"
#include "grid/page_layout.h"
#include "grid/widgets/sort_grid.h"

namespace kestrine {

namespace {

QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

constexpr const char* kNoPrinter = "No Printer is installed";

}  // namespace

QFont PrintedFont(const QFont& font, const QPaintDevice& screen, const QPaintDevice& printer,
                  int scale) {
    QFont printed = font;
    // QFontInfo gives a point size even for a font that was set in pixels, where the font itself
    // would report -1.
    const double points = QFontInfo(font).pointSizeF();
    if (points > 0 && printer.logicalDpiX() > 0) {
        // With a 96 dpi screen, a 600 dpi printer and scale 6, a 9 point font becomes 9 * 6 * 96 /
        // 600 = 8.64 points. That is 72 dots high, six times its 12 screen pixels, just as a
        // column is six times its screen width.
        printed.setPointSizeF(points * scale * screen.logicalDpiX() / printer.logicalDpiX());
    }
    return printed;
}

void TSortGrid::SaveToCSV(const std::string& FileName) {
    SaveToCSV(FileName, TCsvCells::AsTheyAre);
}

void TSortGrid::SaveToCSV(const std::string& FileName, TCsvCells Cells, bool ByteOrderMark) {
    // The lambda may capture by reference because SaveToFile runs it before it returns.
    SaveToFile(FileName, [&] { WriteCSVFile(Model(), FileName, Cells, ByteOrderMark); });
}

void TSortGrid::SaveToFile(const std::string& FileName, const std::function<void()>& Write) {
    const std::string failed = "Can't write to file:\r" + FileName;
    // The handler for std::system_error has to stand first: it derives from std::exception, whose
    // handler would otherwise take it and lose the cause.
    try {
        Write();
    } catch (const std::system_error& e) {
        // The cause tells the user what to mend: a full disk, a folder they may not write.
        Platform().ShowError(this, failed + "\r" + e.code().message());
    } catch (const std::exception&) {
        Platform().ShowError(this, failed);
    }
}

QPrinter& TSortGrid::Printer() {
    if (FPrinter) {
        return *FPrinter;
    }
    // The grid's own printer is made at first use and then kept, so settings made on it last from
    // one call to the next.
    if (!FOwnPrinter) {
        FOwnPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *FOwnPrinter;
}

void TSortGrid::PrintRows(int64_t fromRow, int64_t toRow) {
    QPrinter& printer = Printer();
    // The name is set before the painter begins, since that is what opens the print job.
    printer.setDocName(Text(FPrintOptions.JobTitle()));
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw EPrinterError("The printer could not start the print job");
    }
    RunPageLayout(TLayoutMode::Print, &painter, fromRow, toRow);
    if (!painter.end()) {
        throw EPrinterError("The printer could not finish the print job");
    }
}

void TSortGrid::Print() {
    if (!Platform().PrinterInstalled()) {
        Platform().ShowError(this, kNoPrinter);
        return;
    }
    // A copy count of 0 still prints once.
    Printer().setCopyCount(static_cast<int>(std::max<uint32_t>(1, FPrintOptions.Copies())));
    PrintRows(FPrintOptions.FromRow(), FPrintOptions.ToRow());
}

void TSortGrid::PrintWithSetup() {
    TPrintRange range = FPrintOptions.PrintRange();
    uint32_t copies = FPrintOptions.Copies();
    // The dialog gets copies of the range and the count, so cancelling it leaves FPrintOptions as
    // it was.
    if (!Platform().ExecutePrintDialog(this, Printer(), range, copies)) {
        return;
    }
    FPrintOptions.SetCopies(copies);
    FPrintOptions.SetPrintRange(range);
    if (range == prSelection) {
        TGridRect sel = Selection();
        FPrintOptions.SetFromRow(static_cast<uint32_t>(sel.Top));
        FPrintOptions.SetToRow(static_cast<uint32_t>(sel.Bottom));
    } else {
        FPrintOptions.SetFromRow(1);
        FPrintOptions.SetToRow(static_cast<uint32_t>(RowCount()));
    }
    // The chosen range and copies are already stored here and stay stored when no printer is
    // found.
    if (!Platform().PrinterInstalled()) {
        Platform().ShowError(this, kNoPrinter);
        return;
    }
    PrintRows(FPrintOptions.FromRow(), FPrintOptions.ToRow());
}

void TSortGrid::PrintPreview(QImage& Image) {
    // This changes the grid's print options for good: the range stays at all pages after the
    // preview.
    FPrintOptions.SetPrintRange(prAllPages);
    fPageCount = 0;
    if (Image.isNull()) {
        QPrinter& printer = Printer();
        QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
        int fx = std::max(1, printer.logicalDpiX() / std::max(1, logicalDpiX()));
        int fy = std::max(1, printer.logicalDpiY() / std::max(1, logicalDpiY()));
        // The paper is measured in printer dots, so it is divided by the dots per screen pixel:
        // 4800 dots at 600 dpi on a 96 dpi screen give 800 pixels. An image the caller has already
        // sized keeps its size, and the page is not scaled to it.
        Image = QImage(std::max(1, paper.width() / fx), std::max(1, paper.height() / fy),
                       QImage::Format_RGB32);
        Image.fill(Qt::white);
    }
    QPainter painter(&Image);
    RunPageLayout(TLayoutMode::Preview, &painter, 1, RowCount() - 1);
}

int TSortGrid::PageCount() {
    FPrintOptions.SetPrintRange(prAllPages);
    fPageCount = 0;
    RunPageLayout(TLayoutMode::Count, nullptr, 1, RowCount() - 1);
    return static_cast<int>(fPageCount);
}

void TSortGrid::RunPageLayout(TLayoutMode mode, QPainter* target, int64_t fromRow, int64_t toRow) {
    QPrinter& printer = Printer();
    QRect paper = printer.pageLayout().paintRectPixels(printer.resolution());
    int pw = paper.width();
    int ph = paper.height();
    // Printer dots per screen pixel; never 0, even for a printer coarser than the screen.
    int fx = std::max(1, printer.logicalDpiX() / std::max(1, logicalDpiX()));
    int fy = std::max(1, printer.logicalDpiY() / std::max(1, logicalDpiY()));
    int sx = fx;
    int sy = fy;
    // The preview shrinks the page instead of enlarging the cells. A page of 4800 dots with scale
    // 6 and one of 800 pixels with scale 1 hold the same columns, so the preview breaks its pages
    // as the print does, apart from rounding.
    if (mode == TLayoutMode::Preview) {
        pw /= fx;
        ph /= fy;
        sx = sy = 1;
    }

    TPageLayoutInput input;
    input.PageWidth = pw;
    input.PageHeight = ph;
    input.ScaleX = sx;
    input.ScaleY = sy;
    input.ColWidths.resize(ColCount());
    for (int c = 0; c < ColCount(); ++c) {
        input.ColWidths[c] = ColWidths(c);
    }
    const int rowCount = RowCount();
    const int defaultHeight = DefaultRowHeight();
    // The range may reach beyond the last row, as PrintWithSetup ends it at RowCount(); such a row
    // takes the default height.
    input.RowHeight = [this, rowCount, defaultHeight](int row) {
        return row < rowCount ? RowHeights(row) : defaultHeight;
    };
    input.FromRow = fromRow;
    input.ToRow = toRow;
    TPageLayout layout = LayOutPages(input);
    const uint32_t total = static_cast<uint32_t>(layout.Pages.size());
    const uint32_t wanted = FPrintOptions.PreviewPage();
    if (mode == TLayoutMode::Preview) {
        // The preview run stops after its page.
        fPageCount += (wanted >= 1 && wanted <= total) ? wanted : total;
    } else {
        fPageCount += total;
    }
    // Counting has to leave before any drawing, because PageCount passes no painter.
    if (mode == TLayoutMode::Count) {
        return;
    }
    if (!target) {
        return;
    }
    QPainter& p = *target;
    if (mode == TLayoutMode::Preview) {
        // The caller's image may still show a page from an earlier preview.
        p.fillRect(QRect(0, 0, pw, ph), Qt::white);
    }
    const QFont gridFont =
        mode == TLayoutMode::Print ? PrintedFont(font(), *this, printer, sx) : font();
    p.setFont(gridFont);
    p.setPen(Qt::black);
    const bool severalBands = layout.BandCount > 1;

    auto drawPage = [&](const TPrintedPage& page) {
        QFont headerFont = font();
        headerFont.setPointSize(10);
        p.setFont(headerFont);
        // The positions are worked out from widths in screen pixels together with the scale, while
        // the text's own rectangle below is measured on the device it is drawn on.
        QFontMetrics screen(headerFont, this);
        QString title = Text(FPrintOptions.PageTitle());
        int titleWidth = screen.horizontalAdvance(title);
        QFontMetrics target(headerFont, p.device());
        auto writeAt = [&](int x, int y, const QString& text) {
            p.drawText(QRect(x, y, target.horizontalAdvance(text) + 1, target.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        };
        writeAt(PageTitleX(pw, sx, titleWidth), sy * 1, title);
        QString number = Text(PageNumberText(page.PageInBand, page.Band, severalBands));
        writeAt(PageNumberX(pw, sx, screen.horizontalAdvance(number)), PageNumberY(ph, sy), number);
        p.setFont(gridFont);
        for (const TPrintedRow& row : page.Rows) {
            int x = 0;
            int height = input.RowHeight(row.Row) * sy;
            for (int c = page.FirstCol; c <= page.LastCol; ++c) {
                int width = ColWidths(c) * sx;
                if (width > 0 && height > 0) {
                    QRect cell(x, row.Y, width, height);
                    std::string_view text = Model().CellView(c, row.Row);
                    if (!text.empty()) {
                        p.save();
                        // The clip keeps a long text out of the next column; save and restore undo
                        // it before the next cell.
                        p.setClipRect(cell);
                        p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                   Text(text));
                        p.restore();
                    }
                }
                // Columns that draw nothing still pass through this step, so x depends on the
                // widths alone and not on which cells hold text.
                x += static_cast<int>(PrintedColumnStep(ColWidths(c), sx));
            }
        }
    };

    if (mode == TLayoutMode::Print) {
        for (size_t i = 0; i < layout.Pages.size(); ++i) {
            // Beginning the painter has already opened the first page, so a new one is asked for
            // only from the second on.
            if (i > 0 && !printer.newPage()) {
                throw EPrinterError("The printer could not start a new page");
            }
            drawPage(layout.Pages[i]);
        }
        return;
    }
    // Page numbers start at 1. A number outside the layout draws nothing and leaves the preview
    // blank.
    if (wanted >= 1 && wanted <= total) {
        drawPage(layout.Pages[wanted - 1]);
    }
}

}  // namespace kestrine
