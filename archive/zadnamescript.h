// Which legacy character set a Unix host's names that are no UTF-8 are in,
// judged by the text each page makes of them.
//
// A Unix host stores a name as the bytes of its user's locale. Whatever the
// locale, Latin-1 reads every byte as something, so "every name decodes" is
// no evidence; the judge asks instead whether the text a page makes reads
// like its script's writing:
// - Western European (Windows-1252, the printable superset of Latin-1):
//   accented letters stand among ASCII letters of the same word, never
//   three in a row nor a word of them alone, with the case of the word
//   around them; signs such as ¤ ¦ ± × are no part of names.
// - Russian (KOI8-R, Windows-1251, code page 866): words wholly of Cyrillic
//   letters, in small letters, capitals or a capital and small letters, with
//   vowels among their consonants and no soft or hard sign to start them;
//   of the Cyrillic pages that read so, the one whose letters are the more
//   frequent Russian letters, by a clear margin.
// - Japanese (EUC-JP, Shift-JIS): kana and kanji only. Kanji alone could as
//   well be Chinese or Korean in the same bytes, so such names are Japanese
//   only when those readings are no common Chinese or Korean text.
// Only a page whose script alone reads the names is taken; where readings of
// two scripts stand, or evidence is thin, the names stay escaped. Kanji
// without kana are the weakest reading (two bytes of Cyrillic text make a
// kanji as well) and stand only where no other script reads the names.
#pragma once

#include <string>
#include <vector>

// The page (1252, 20866, 1251, 866, 51932, 932) that the names, each stored
// by a Unix host and no valid UTF-8, together clearly read in; 0 when none.
int UnixNamesPage(const std::vector<std::string>& names);
// The Russian page (20866, 1251, 866) alone of those that the names
// together clearly read in as Russian words; 0 when none does. For names
// of DOS-era formats whose writer may have stored a Unix locale's bytes.
int RussianNamesPage(const std::vector<std::string>& names);
