// The system's character-set detector (uchardet): which character set a
// text of unknown origin most plausibly is in, judged by the languages its
// letters make, not only by which byte sequences are valid.
#pragma once

#include <string>
#include <string_view>

// The detector's name for the character set of text ("IBM866",
// "SHIFT_JIS", "GB18030", "WINDOWS-1252"...), upper case; empty when it is
// sure of none. Short texts are weak evidence: give it all there is at once.
std::string DetectCharset(std::string_view text);
