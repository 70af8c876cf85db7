// The header of a MIME part, read as far as it tells whether the part
// carries a file, how its data are written and what the file is called.
//
//   --boundary
//   Content-Type: application/pdf; name="report.pdf"      fields in any order,
//   Content-Disposition: attachment;                       each may go on over
//    filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf    lines that begin with
//   Content-Transfer-Encoding: base64                      a blank or a tab
//                                                          an empty line, then
//   JVBERi0xLjQK...                                        the part's data
//
// The file's name is the disposition's "filename" parameter, else the
// type's "name" parameter, in whichever form the mailer wrote it: a token,
// a quoted string (which may hold encoded words, "=?UTF-8?B?...?=", as most
// mailers write names outside ASCII), or the extended form with a character
// set and percent escapes, continued over numbered parameters
// ("filename*0*=", "filename*1*=").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Whether a line starts a header field: a field name of printable
// characters but the colon, then a colon.
bool IsMimeFieldLine(std::string_view line);
// Whether a line goes on with the field before it (a folded line).
bool IsMimeFoldedLine(std::string_view line);

// How a part's data are written (Content-Transfer-Encoding): Base64,
// quoted-printable, as they are (7bit, 8bit, binary, or none said), or in
// another way (x-uuencode, whose start line is read as any other).
enum class TMimeTransfer { Base64, QuotedPrintable, AsIs, Other };

class TMimeHeader {
public:
    // Takes one field, its folded lines joined.
    void AddField(std::string_view field);
    TMimeTransfer Transfer() const;
    // Whether the part carries a file: it is no multipart and no message
    // of its own (whose parts are read as parts), its data are written in
    // a way this reader decodes, and it names a file or is an attachment.
    bool CarriesFile() const;
    // The boundary of a multipart's parts; empty for other parts.
    std::string Boundary() const;
    // The file's name as text (UTF-8) where the header says its character
    // set; otherwise its bytes as they stand (a mailer's raw UTF-8, or a
    // legacy set left to the judge of names). Empty when the part names
    // no file.
    std::string FileName() const;

private:
    std::string m_encoding;     // Content-Transfer-Encoding, small letters
    std::string m_type;         // Content-Type's type/subtype, small letters
    std::string m_disposition;  // Content-Disposition's type, small letters
    std::string m_dispositionParams, m_typeParams;  // what follows each type
};

// How a header block ended.
enum class TMimeBlockEnd {
    EmptyLine,  // at the empty line that ends a header
    OtherLine,  // at a line that is no field (given back in stop)
    TextEnd,    // with the text
};

// Reads the header block whose first field line is first, taking its
// further lines from next (false at the end of the text), into header.
// A field longer than 64 KB keeps its first 64 KB.
TMimeBlockEnd ReadMimeHeader(const std::string& first, const std::function<bool(std::string&)>& next,
                             TMimeHeader& header, std::string& stop);

// Whether a line is the boundary before or after a part of a multipart
// whose boundaries are known ("--" and the boundary, "--" after it for
// the last, blanks allowed behind).
bool IsMimeBoundaryLine(std::string_view line, const std::vector<std::string>& boundaries);

// The bytes a quoted-printable line stands for ("=XX" a byte); soft tells
// that it ends in "=", which joins it to the next line without a line end.
std::string QuotedPrintableLine(std::string_view line, bool& soft);
