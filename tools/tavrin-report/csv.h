// CSV as RFC 4180 has it: fields separated by commas, records ended by
// CRLF; a field holding a comma, a double quote, CR or LF is put in double
// quotes with each double quote doubled. An absent value is an empty field.
//
// The file is meant to be opened in a spreadsheet, which takes a cell that
// begins with "=", "+", "-" or "@" (or a tab or CR) for a formula: such a
// text gets a leading "'" and stays text. A number (a value the journal
// holds as a number) is written as it is, a negative one too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cell.h"

std::string CsvField(std::string_view text);
// The text as a spreadsheet must show it: with the leading "'" when it would
// otherwise be read as a formula.
std::string SpreadsheetText(std::string_view text);
// One field: SpreadsheetText for text, then CsvField.
std::string CsvCell(const TCell& cell);
std::string CsvRecord(const std::vector<TCell>& cells);
