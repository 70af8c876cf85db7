/*
 * Before a save, asks whether to overwrite a file that another program has changed or removed
 * since it was read.
 */
#include "filechanged.h"

#include "forms.h"

bool MaySaveOverChangedFile(const std::string& fileName, const TFileState& read)
{
    const TFileChange change = FileChangeSince(fileName, read);
    if (change == TFileChange::None)
        return true;
    const std::string text = change == TFileChange::Removed
        ? fileName + "\n\nThis file has been deleted or moved since it was read.\n\nSave it again under this name "
                     "with what is shown here?"
        : fileName + "\n\nThis file has changed since it was read: another program has written to it or replaced "
                     "it.\n\nSaving puts what is shown here in place of what the file holds now. Save anyway?";
    // No is the default button, so pressing Enter keeps the file as it is; only Yes lets the save
    // go on.
    return Application->MessageBox(text, "Save", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}
