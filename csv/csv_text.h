// CSV text as RFC 4180 has it, for files meant to be opened in a
// spreadsheet: fields separated by commas, records ended by CRLF; a field
// holding a comma, a double quote, CR or LF is put in double quotes with
// each double quote doubled. An absent value is an empty field.
//
// A spreadsheet takes a cell that begins with "=", "+", "-" or "@" (or a
// tab or CR) for a formula: a text gets a leading "'" and stays text
// (SpreadsheetText). A number is written as it is, a negative one too.
// Shared by every program that writes such files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string CsvField(std::string_view text);
// The text as a spreadsheet must show it: with the leading "'" when it would
// otherwise be read as a formula.
std::string SpreadsheetText(std::string_view text);
// One record of fields already made (CsvField of each), with its CRLF.
std::string CsvLine(const std::vector<std::string>& fields);
