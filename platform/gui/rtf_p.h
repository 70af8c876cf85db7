// What the RTF reader and writer share beyond rtf.h.
#pragma once

#include <string_view>

// Words of a table's definition whose parameter is a colour of the colour
// table (\brdrcfN, \clcbpatN, ...): the document holds the colour itself.
bool IsRtfColorWord(std::string_view word);
