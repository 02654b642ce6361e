// The report's CSV: journal cells as CSV fields (csv/csv_text.h has the
// rules). A number (a value the journal holds as a number) is written as it
// is, a negative one too; a text is passed through SpreadsheetText.
#pragma once

#include <string>
#include <vector>

#include "cell.h"
#include "csv/csv_text.h"

// One field: SpreadsheetText for text, then CsvField.
std::string CsvCell(const TCell& cell);
std::string CsvRecord(const std::vector<TCell>& cells);
