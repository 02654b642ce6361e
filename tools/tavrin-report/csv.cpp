/*
 * Writes journal cells as CSV. A NULL becomes an empty field, a number goes unchanged, and text
 * passes through SpreadsheetText first.
 */
#include "csv.h"

std::string CsvCell(const TCell& cell) {
    if (!cell.Text) return "";
    return CsvField(cell.Number ? *cell.Text : SpreadsheetText(*cell.Text));
}

std::string CsvRecord(const std::vector<TCell>& cells) {
    std::vector<std::string> fields;
    fields.reserve(cells.size());
    for (const TCell& cell : cells) fields.push_back(CsvCell(cell));
    return CsvLine(fields);
}
