#include "finddialog.h"

#include <QWidget>
#include <QWindow>

namespace {

template <typename T> T* PlaceOn(TForm* form, int left, int top, int width, int height, const std::string& caption)
{
    auto* control = new T(form);
    control->SetBounds(left, top, width, height);
    if (!caption.empty())
        control->SetCaption(caption);
    control->SetParent(form);
    return control;
}

} // namespace

TFindDialog::TFindDialog(TComponent* owner) : TComponent(owner)
{
    m_form = new TForm(this);
    m_form->SetName("FindDialog");
    m_form->SetCaption("Find");
    m_form->SetBorderStyle(TFormBorderStyle::bsDialog);
    m_form->Position = TPosition::poMainFormCenter;
    m_form->SetClientSize(350, 76);
    PlaceOn<TLabel>(m_form, 10, 14, 70, 16, "Find what:");
    m_edit = PlaceOn<TEdit>(m_form, 80, 10, 170, 22, "");
    m_findNext = PlaceOn<TButton>(m_form, 262, 8, 80, 25, "&Find Next");
    m_findNext->SetDefault(true);
    m_findNext->SetEnabled(false);
    m_cancel = PlaceOn<TButton>(m_form, 262, 40, 80, 25, "Cancel");
    m_cancel->Cancel = true;

    // Find Next answers only while there is something to find.
    m_edit->OnChange = [this](TObject*) { m_findNext->SetEnabled(!m_edit->Text().empty()); };
    m_findNext->OnClick = [this](TObject*) {
        if (OnFind)
            OnFind(this);
    };
    m_cancel->OnClick = [this](TObject*) { CloseDialog(); };
}

std::string TFindDialog::FindText() const { return m_edit->Text(); }

void TFindDialog::SetFindText(const std::string& text) { m_edit->SetText(text); }

void TFindDialog::Execute()
{
    // It stays over the main window, as a dialog of that window does,
    // without keeping the user from it.
    QWidget* window = m_form->Widget();
    window->createWinId();
    if (TForm* main = Application ? Application->MainForm() : nullptr; main && main->Widget()->windowHandle())
        window->windowHandle()->setTransientParent(main->Widget()->windowHandle());
    m_form->Show();
    // Without a window manager a window does not become active by itself.
    window->activateWindow();
    m_edit->SetFocus();
    m_edit->SelectAll();
}

void TFindDialog::CloseDialog() { m_form->Hide(); }

bool TFindDialog::Showing() const { return m_form->Visible(); }
