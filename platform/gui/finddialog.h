// The find dialog: a window of its own, not modal, with a "Find what:" box,
// "Find Next" and "Cancel". Find Next (or Return) hands the text to OnFind;
// the windows behind stay usable while it is open. Cancel, Escape and the
// close box hide it. It keeps its text between showings.
#pragma once

#include "gui/forms.h"
#include "gui/stdctrls.h"

#include <string>

class TFindDialog : public TComponent {
public:
    explicit TFindDialog(TComponent* owner);

    std::string FindText() const;
    void SetFindText(const std::string& text);
    // Shows the dialog centred on the main window, or brings it to the
    // front when it is open, with its text selected in the box.
    void Execute();
    // Hides the dialog; its text stays.
    void CloseDialog();
    bool Showing() const;

    // Raised by Find Next with the text in FindText.
    TNotifyEvent OnFind;

    // The window and its controls, as the user reaches them.
    TForm* Form() const { return m_form; }
    TEdit* FindEdit() const { return m_edit; }
    TButton* FindNextButton() const { return m_findNext; }
    TButton* CancelButton() const { return m_cancel; }

private:
    TForm* m_form;
    TEdit* m_edit;
    TButton* m_findNext;
    TButton* m_cancel;
};
