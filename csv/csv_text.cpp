/*
 * Builds CSV pieces: CsvField quotes a field only when needed, SpreadsheetText marks formula-like
 * text, and CsvLine joins finished fields.
 */
#include "csv_text.h"

std::string CsvField(std::string_view text) {
    // The text a"b becomes "a""b", and plain text comes back unchanged.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string SpreadsheetText(std::string_view text) {
    if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos)
        return std::string(text);
    // An empty text stays empty.
    return "'" + std::string(text);
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string record;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) record += ',';
        record += fields[i];
    }
    return record + "\r\n";
}
