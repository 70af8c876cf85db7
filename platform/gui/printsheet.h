// The paper a printer prints on, as its page setup gives it.
#pragma once

// The sheet's size turned as chosen (landscape is wider than high) and the
// margins the pages keep clear, in points.
struct TPrintSheet {
    double Width = 0, Height = 0;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Given() const { return Width > 0 && Height > 0; }
};
