// The prompt service of a real session: Qt's message, input, file, folder,
// font and print dialogs, each run as a modal loop of the class library, so the
// program's end closes it and the window behind it gets its input back.
#include "forms.h"
#include "modal.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFont>
#include <QFontMetrics>
#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Runs a dialog modally; Rejected at once when the program is ending.
int RunDialog(QDialog& dialog)
{
    if (ProgramEnding())
        return QDialog::Rejected;
    ModalScope scope([&dialog] { dialog.reject(); });
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.createWinId();
    if (QWidget* owner = scope.Owner(); owner && owner->windowHandle())
        dialog.windowHandle()->setTransientParent(owner->windowHandle());
    // Without a window manager a new window does not become active by itself.
    QTimer::singleShot(0, &dialog, [&dialog] {
        ModalScope::Activate(&dialog);
        if (Application && Application->OnModalShown)
            Application->OnModalShown(dialog.windowTitle().toStdString());
    });
    return dialog.exec();
}

QString QtFilter(const std::string& filter)
{
    // "Text (*.txt)|*.txt|All|*.*" -> "Text (*.txt) (*.txt);;All (*.*)"
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(';', ' ');
        out << parts[i] + " (" + masks + ")";
    }
    return out.join(";;");
}

QMessageBox::Icon IconOf(UINT flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(UINT flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::StandardButton StandardButtonOf(int id)
{
    switch (id) {
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDRETRY: return QMessageBox::Retry;
    default: return QMessageBox::Ok;
    }
}

// Message and input boxes are dialogs of a fixed size: a title bar with a
// close box, no minimise or maximise, and wide enough for the whole title.
void MakeFixedDialog(QDialog& dialog, const QString& title)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Room for the title (window managers draw it bold at about the
    // program's size) and, beside it, the window menu and the close box.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int titleWidth = metrics.horizontalAdvance(title) + 6 * metrics.height();
    // The boxes size themselves from their layouts, whatever their minimum.
    auto* spacer = new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    else if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout()))
        box->addItem(spacer);
    else
        delete spacer;
    // The boxes take their size as they show (FixedMessageBox, FixedInputDialog).
}

// A message box lays itself out as it shows, and then lets its width be
// dragged: it keeps the size it took.
class FixedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        setFixedSize(size());
    }
};

// An input box sets its layout's size rule as it shows; it then keeps the
// size it took, whatever is typed.
class FixedInputDialog : public QInputDialog {
protected:
    void showEvent(QShowEvent* e) override
    {
        QInputDialog::showEvent(e);
        if (layout())
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        setFixedSize(size());
    }
};

class QtPromptService : public TPromptService {
public:
    int MessageBox(const std::string& text, const std::string& caption, UINT flags) override
    {
        FixedMessageBox box(IconOf(flags), QString::fromStdString(caption), QString::fromStdString(text), ButtonsOf(flags));
        MakeFixedDialog(box, box.windowTitle());
        box.setDefaultButton(StandardButtonOf(DefaultButtonOf(flags)));
        RunDialog(box);
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Retry: return IDRETRY;
        default: return IDCANCEL;
        }
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        return AskText(caption, prompt, value, QLineEdit::Normal);
    }
    bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        return AskText(caption, prompt, value, QLineEdit::Password);
    }
    bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory) override
    {
        QFileDialog dlg(nullptr, QString::fromStdString(caption),
            QString::fromStdString(directory.empty() ? root : directory));
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        if (RunDialog(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        directory = dlg.selectedFiles().first().toStdString();
        return true;
    }
    bool OpenFiles(const TFileDialogRequest& r, std::vector<std::string>& files) override
    {
        QFileDialog dlg(nullptr, QString::fromStdString(r.Title), QString::fromStdString(r.InitialDir),
            QtFilter(r.Filter));
        dlg.setFileMode(r.MultiSelect ? QFileDialog::ExistingFiles
                : r.MustExist         ? QFileDialog::ExistingFile
                                      : QFileDialog::AnyFile);
        if (!r.FileName.empty())
            dlg.selectFile(QString::fromStdString(r.FileName));
        if (RunDialog(dlg) != QDialog::Accepted)
            return false;
        files.clear();
        for (const QString& f : dlg.selectedFiles())
            files.push_back(f.toStdString());
        return !files.empty();
    }
    bool SaveFile(const TFileDialogRequest& r, std::string& file, int& filterIndex) override
    {
        QFileDialog dlg(nullptr, QString::fromStdString(r.Title), QString::fromStdString(r.InitialDir),
            QtFilter(r.Filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // The program asks before replacing, when it writes (TWriteTarget):
        // the dialog's own question would come twice, and not at all for a
        // name typed into a tool window's box.
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        dlg.setDefaultSuffix(QString::fromStdString(r.DefaultExt));
        const QStringList filters = dlg.nameFilters();
        if (r.FilterIndex >= 1 && r.FilterIndex <= filters.size())
            dlg.selectNameFilter(filters[r.FilterIndex - 1]);
        if (!r.FileName.empty())
            dlg.selectFile(QString::fromStdString(r.FileName));
        if (RunDialog(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        file = dlg.selectedFiles().first().toStdString();
        filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
        return true;
    }
    bool ChooseFont(TFont& font) override
    {
        QFontDialog dlg(font.ToQFont());
        if (RunDialog(dlg) != QDialog::Accepted)
            return false;
        font.FromQFont(dlg.selectedFont());
        return true;
    }
    bool PrintSetup(const TPrintRequest& r, TPrintChoice& choice) override
    {
        QPrinter printer;
        printer.setDocName(QString::fromStdString(r.Title));
        printer.setFromTo(r.MinPage, r.MaxPage);
        QPrintDialog dlg(&printer);
        dlg.setMinMax(r.MinPage, r.MaxPage);
        if (r.CurrentPage > 0)
            dlg.setOption(QAbstractPrintDialog::PrintCurrentPage);
        // Into a file each page keeps its own size, so the printer's
        // properties (paper, orientation, margins) are a printer's only:
        // the button is off while the file is chosen (the name box is on
        // exactly then).
        auto* printers = dlg.findChild<QComboBox*>("printers");
        auto* properties = dlg.findChild<QPushButton*>("properties");
        auto* fileName = dlg.findChild<QLineEdit*>("filename");
        if (printers && properties && fileName) {
            const auto follow = [properties, fileName] { properties->setEnabled(!fileName->isEnabled()); };
            QObject::connect(printers, &QComboBox::currentIndexChanged, properties, follow);
            // The dialog sets its buttons up again as it is shown.
            QTimer::singleShot(0, properties, follow);
        }
        if (RunDialog(dlg) != QDialog::Accepted)
            return false;
        choice = ChoiceOf(printer, r);
        return true;
    }

    // What the print dialog left in its printer, in the program's terms.
    static TPrintChoice ChoiceOf(QPrinter& printer, const TPrintRequest& r)
    {
        TPrintChoice choice;
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        choice.PrinterName = toFile ? std::string() : printer.printerName().toStdString();
        choice.OutputFile = toFile ? printer.outputFileName().toStdString() : std::string();
        switch (printer.printRange()) {
        case QPrinter::CurrentPage:
            choice.FromPage = choice.ToPage = r.CurrentPage;
            break;
        case QPrinter::PageRange:
            for (const QPageRanges::Range& range : printer.pageRanges().toRangeList())
                choice.PageRanges.emplace_back(range.from, range.to);
            break;
        default:
            break;
        }
        if (!choice.PageRanges.empty()) {
            choice.FromPage = choice.PageRanges.front().first;
            choice.ToPage = choice.PageRanges.back().second;
        }
        choice.Copies = std::max(1, printer.copyCount());
        choice.Collate = printer.collateCopies();
        choice.Reverse = printer.pageOrder() == QPrinter::LastPageFirst;
        choice.Grayscale = printer.colorMode() == QPrinter::GrayScale;
        if (toFile)
            return choice;
        // The pages are laid on the paper the page setup chose, turned as
        // chosen, inside its margins (the printer's own least margins
        // unless the user chose others; none on a full page); the printer
        // is told that paper. The sheets are already turned: the print
        // system is not asked to turn them again.
        const QPageLayout layout = printer.pageLayout();
        const QRectF sheet = layout.fullRect(QPageLayout::Point);
        const QRectF paint = layout.paintRect(QPageLayout::Point);
        choice.Sheet = {sheet.width(), sheet.height(), paint.left(), paint.top(), sheet.width() - paint.right(),
            sheet.height() - paint.bottom()};
        if (!layout.pageSize().key().isEmpty())
            choice.PrinterOptions.emplace_back("media", layout.pageSize().key().toStdString());
        // And the sides the dialog chose, and the print system's own choices
        // of the dialog (pages per sheet, page set, job options), which its
        // print engine keeps as name and value.
        switch (printer.duplex()) {
        case QPrinter::DuplexLongSide:
            choice.PrinterOptions.emplace_back("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            choice.PrinterOptions.emplace_back("sides", "two-sided-short-edge");
            break;
        case QPrinter::DuplexNone:
            choice.PrinterOptions.emplace_back("sides", "one-sided");
            break;
        default:
            break;
        }
        // Qt's print engine for CUPS keeps the dialog's options for the print
        // system (its job options, pages per sheet, the page set, the page
        // list typed) as a list of names and values under a key of its own,
        // which no public call reads; a print engine without it gives none.
        constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
        const QStringList pairs = printer.printEngine()->property(kCupsOptions).toStringList();
        std::vector<std::pair<std::string, std::string>> options;
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            options.emplace_back(pairs[i].toStdString(), pairs[i + 1].toStdString());
        TakePrintSystemOptions(options, printer.printRange() == QPrinter::PageRange ? printer.fromPage() : 0, choice);
        return choice;
    }

private:
    static bool AskText(const std::string& caption, const std::string& prompt, std::string& value, QLineEdit::EchoMode echo)
    {
        FixedInputDialog dlg;
        dlg.setInputMode(QInputDialog::TextInput);
        dlg.setWindowTitle(QString::fromStdString(caption));
        dlg.setLabelText(QString::fromStdString(prompt));
        dlg.setTextEchoMode(echo);
        dlg.setTextValue(QString::fromStdString(value));
        MakeFixedDialog(dlg, dlg.windowTitle());
        if (RunDialog(dlg) != QDialog::Accepted)
            return false;
        value = dlg.textValue().toStdString();
        return true;
    }
};

}  // namespace

void TakePrintSystemOptions(const std::vector<std::pair<std::string, std::string>>& options, int firstRangePage,
    TPrintChoice& choice)
{
    for (const auto& [name, value] : options) {
        if (name == "page-ranges")
            continue;
        if (name != "page-set") {
            choice.PrinterOptions.emplace_back(name, value);
            continue;
        }
        using TPageSet = TPrintChoice::TPageSet;
        TPageSet set = value == "odd" ? TPageSet::Odd : value == "even" ? TPageSet::Even : TPageSet::All;
        // Counted from an even page, the sent pages' odd ones are the
        // document's even ones.
        if (firstRangePage > 0 && firstRangePage % 2 == 0 && set != TPageSet::All)
            set = set == TPageSet::Odd ? TPageSet::Even : TPageSet::Odd;
        choice.PageSet = set;
    }
}

std::unique_ptr<TPromptService> CreateQtPromptService() { return std::make_unique<QtPromptService>(); }
