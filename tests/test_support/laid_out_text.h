// How much of a text document Qt has laid out: its idle layout fills the
// blocks in order, so the first block without lines marks where it stands.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// The characters of the document laid out: its blocks up to the first one
// without lines.
inline int LaidOutChars(QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.layout()->lineCount() == 0)
            return b.position();
    return doc->characterCount();
}
