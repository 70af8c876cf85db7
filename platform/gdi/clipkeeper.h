// Puts a device context's clip region back as it was (or takes it away when
// there was none) when it goes, whatever the drawing in between did to it.
#pragma once

#include "gdi/wingdi.h"

class ClipKeeper {
public:
    explicit ClipKeeper(HDC dc) : m_dc(dc), m_saved(CreateRectRgn(0, 0, 0, 0))
    {
        m_had = m_saved && GetClipRgn(dc, m_saved) == 1;
    }
    ~ClipKeeper()
    {
        SelectClipRgn(m_dc, m_had ? m_saved : nullptr);
        if (m_saved)
            DeleteObject(m_saved);
    }
    ClipKeeper(const ClipKeeper&) = delete;
    ClipKeeper& operator=(const ClipKeeper&) = delete;

private:
    HDC m_dc;
    HRGN m_saved;
    bool m_had = false;
};
