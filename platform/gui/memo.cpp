#include "memo.h"

#include <QPlainTextEdit>

#include <QAbstractTextDocumentLayout>
#include <QEvent>

#include <algorithm>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// What the shared code needs of the two Qt edit widgets, which offer the
// same operations without a common base class.
struct TCustomMemo::Ops {
    virtual ~Ops() = default;
    virtual QWidget* Widget() = 0;
    virtual QTextDocument* Document() const = 0;
    virtual QTextCursor Cursor() const = 0;
    virtual void SetCursor(const QTextCursor& c) = 0;
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool on) = 0;
    virtual bool Wrap() const = 0;
    virtual void SetWrap(bool on) = 0;
    virtual void SetPlainText(const QString& text) = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    virtual void Undo() = 0;
    virtual void SelectAll() = 0;
    virtual void EnsureCursorVisible() = 0;
    virtual void SetDocument(QTextDocument* doc) = 0;
};

namespace {

template <typename W> struct EditOps : TCustomMemo::Ops {
    explicit EditOps(W* w) : edit(w) {}
    QWidget* Widget() override { return edit; }
    QTextDocument* Document() const override { return edit->document(); }
    QTextCursor Cursor() const override { return edit->textCursor(); }
    void SetCursor(const QTextCursor& c) override { edit->setTextCursor(c); }
    bool ReadOnly() const override { return edit->isReadOnly(); }
    void SetReadOnly(bool on) override { edit->setReadOnly(on); }
    bool Wrap() const override { return edit->lineWrapMode() != W::NoWrap; }
    void SetWrap(bool on) override { edit->setLineWrapMode(on ? W::WidgetWidth : W::NoWrap); }
    void SetPlainText(const QString& text) override { edit->setPlainText(text); }
    void Cut() override { edit->cut(); }
    void Copy() override { edit->copy(); }
    void Paste() override { edit->paste(); }
    void Undo() override { edit->undo(); }
    void SelectAll() override { edit->selectAll(); }
    void EnsureCursorVisible() override { edit->ensureCursorVisible(); }
    void SetDocument(QTextDocument* doc) override { edit->setDocument(doc); }
    W* edit;
};

// Lays out at once what of the document its layout still lays out in idle
// steps.
void EndLayoutOf(QTextDocument* doc) { doc->documentLayout()->blockBoundingRect(doc->lastBlock()); }

// Qt's layout of a rich text document, while it lays the document out in
// idle steps (after the document, its width or its wrapping changed), gives
// every block past its progress no layout when the text is edited: they
// keep no height, and the text after the edit cannot be reached. So a key,
// a typed character or a drop that may edit the text has that layout end
// first; a read-only view is never edited by them.
class LayoutBeforeEdit : public QObject {
public:
    explicit LayoutBeforeEdit(QTextEdit* edit) : QObject(edit), m_edit(edit)
    {
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if ((t == QEvent::KeyPress || t == QEvent::InputMethod || t == QEvent::Drop) && !m_edit->isReadOnly())
            EndLayoutOf(m_edit->document());
        return false;
    }

private:
    QTextEdit* m_edit;
};

} // namespace

TCustomMemo::TCustomMemo(TComponent* owner) : TWinControl(owner) {}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetEdit(std::unique_ptr<Ops> ops)
{
    m_ops = std::move(ops);
    QWidget* w = m_ops->Widget();
    SetWidget(w);
    m_ops->SetWrap(true);
    ConnectDocument();
    auto notifySelection = [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    };
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        QObject::connect(plain, &QPlainTextEdit::cursorPositionChanged, notifySelection);
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        QObject::connect(rich, &QTextEdit::cursorPositionChanged, notifySelection);
}

QTextDocument* TCustomMemo::TextDocument() const { return m_ops->Document(); }

void TCustomMemo::ConnectDocument()
{
    QObject::connect(m_ops->Document(), &QTextDocument::contentsChanged, [this] {
        if (OnChange)
            OnChange(this);
    });
}

void TCustomMemo::AdoptDocument(QTextDocument* doc)
{
    QTextDocument* old = m_ops->Document();
    if (doc == old)
        return;
    // What the edit set on its document holds for the new one too.
    doc->setDefaultFont(old->defaultFont());
    doc->setDefaultTextOption(old->defaultTextOption());
    doc->setDocumentMargin(old->documentMargin());
    doc->setUndoRedoEnabled(old->isUndoRedoEnabled());
    QWidget* edit = m_ops->Widget();
    doc->setParent(edit);
    // The edit deletes a document it made itself; one it was given before
    // goes here.
    const bool given = old->parent() == edit;
    m_ops->SetDocument(doc);
    if (given)
        delete old;
    ConnectDocument();
}

void TCustomMemo::EndLayout() { EndLayoutOf(m_ops->Document()); }

void TCustomMemo::FontChanged()
{
    TWinControl::FontChanged();
    m_ops->Document()->setDefaultFont(Font().ToQFont());
}

std::string TCustomMemo::Text() const
{
    // Joined block by block: the document's plain-text export would turn
    // no-break spaces into spaces.
    QString text;
    for (QTextBlock b = m_ops->Document()->begin(); b.isValid(); b = b.next()) {
        if (b != m_ops->Document()->begin())
            text += QChar('\n');
        text += b.text();
    }
    return text.toStdString();
}

void TCustomMemo::SetText(const std::string& text)
{
    m_ops->SetPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TCustomMemo::Clear() { m_ops->SetPlainText(QString()); }

TStringList TCustomMemo::Lines() const
{
    // As a memo's lines: a break at the very end starts no further line.
    TStringList lines;
    lines.SetText(Text());
    return lines;
}

int TCustomMemo::LineCount() const { return Lines().Count(); }

bool TCustomMemo::Modified() const { return m_ops->Document()->isModified(); }

void TCustomMemo::SetModified(bool modified) { m_ops->Document()->setModified(modified); }

bool TCustomMemo::ReadOnly() const { return m_ops->ReadOnly(); }

void TCustomMemo::SetReadOnly(bool readOnly) { m_ops->SetReadOnly(readOnly); }

bool TCustomMemo::WordWrap() const { return m_ops->Wrap(); }

void TCustomMemo::SetWordWrap(bool wrap)
{
    if (wrap != m_ops->Wrap())
        m_ops->SetWrap(wrap);
}

int TCustomMemo::SelStart() const { return m_ops->Cursor().selectionStart(); }

int TCustomMemo::SelLength() const
{
    const QTextCursor c = m_ops->Cursor();
    return c.selectionEnd() - c.selectionStart();
}

void TCustomMemo::SetSelStart(int pos)
{
    QTextCursor c = m_ops->Cursor();
    const int last = m_ops->Document()->characterCount() - 1;
    c.setPosition(std::clamp(pos, 0, std::max(last, 0)));
    m_ops->SetCursor(c);
}

void TCustomMemo::SetSelLength(int length)
{
    QTextCursor c = m_ops->Cursor();
    const int start = c.selectionStart();
    const int last = std::max(m_ops->Document()->characterCount() - 1, 0);
    c.setPosition(start);
    c.setPosition(std::clamp(start + length, 0, last), QTextCursor::KeepAnchor);
    m_ops->SetCursor(c);
}

std::string TCustomMemo::SelText() const
{
    QString s = m_ops->Cursor().selectedText();
    s.replace(QChar::ParagraphSeparator, QChar('\n'));
    return s.toStdString();
}

void TCustomMemo::SelectAll() { m_ops->SelectAll(); }

int TCustomMemo::LineFromChar(int pos) const
{
    const QTextBlock b = m_ops->Document()->findBlock(pos);
    return b.isValid() ? b.blockNumber() : std::max(m_ops->Document()->blockCount() - 1, 0);
}

int TCustomMemo::LineIndex(int line) const
{
    const QTextBlock b = m_ops->Document()->findBlockByNumber(line);
    return b.isValid() ? b.position() : -1;
}

void TCustomMemo::ScrollCaret() { m_ops->EnsureCursorVisible(); }

void TCustomMemo::CutToClipboard()
{
    EndLayout();
    m_ops->Cut();
}

void TCustomMemo::CopyToClipboard() { m_ops->Copy(); }

void TCustomMemo::PasteFromClipboard()
{
    EndLayout();
    m_ops->Paste();
}

void TCustomMemo::Undo()
{
    EndLayout();
    m_ops->Undo();
}

bool TCustomMemo::CanUndo() const { return m_ops->Document()->isUndoAvailable(); }

int TCustomMemo::FindText(const std::string& text, int start) const
{
    if (text.empty())
        return -1;
    const QTextCursor found = m_ops->Document()->find(QString::fromStdString(text), std::max(start, 0),
        QTextDocument::FindCaseSensitively);
    return found.isNull() ? -1 : found.selectionStart();
}

TMemo::TMemo(TComponent* owner) : TCustomMemo(owner)
{
    auto* edit = new QPlainTextEdit();
    edit->setUndoRedoEnabled(true);
    SetPlainEdit(edit);
}

void TCustomMemo::SetPlainEdit(QPlainTextEdit* edit) { SetEdit(std::make_unique<EditOps<QPlainTextEdit>>(edit)); }

void TCustomMemo::SetRichEdit(QTextEdit* edit)
{
    SetEdit(std::make_unique<EditOps<QTextEdit>>(edit));
    new LayoutBeforeEdit(edit);
}
